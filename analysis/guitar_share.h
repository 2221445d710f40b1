#pragma once

#include <cstdint>
#include <functional>

namespace vq
{
// Which signal of a stereo reference becomes the track: one channel, the mid (L + R) / 2, the
// side (L - R) / 2, or whichever the estimate below finds holds the most guitar. A mono source
// has only its one channel, whatever is asked.
enum class ChannelChoice : int32_t
{
    automatic = 0,
    left = 1,
    right = 2,
    mid = 3,
    side = 4
};
constexpr ChannelChoice lastChannelChoice = ChannelChoice::side;
constexpr int channelSignalCount = 4;   // left, right, mid, side: share[(int) choice - 1]

// "auto", "left", "right", "mid", "side": the tool's names, and what it prints.
const char* channelChoiceName (ChannelChoice choice) noexcept;

// How much of each signal looks like a guitar, from short excerpts spread through the source.
struct GuitarShares
{
    // The harmonic power between 80 Hz and 5 kHz less the percussive power and the power under
    // the guitar's lowest string, each as a fraction of the signal's power: near 1 for a guitar
    // alone, near 0 or below for a bass and a kit.
    float share[channelSignalCount] {};
    double power[channelSignalCount] {};   // mean power per sample over the excerpts
    int excerpts = 0;                      // excerpts read
};

// Reads `count` frames of the first two channels from source frame `from` into left and right
// (a mono source gives its channel twice); false when nothing more can be read.
using ExcerptReader = std::function<bool (int64_t from, int count, float* left, float* right)>;

// Frames an excerpt reads at this source rate.
int excerptLength (double rate) noexcept;

// Reads up to 32 excerpts, in order through the source's `length` frames, and scores the four
// signals on them. An excerpt the reader refuses ends the estimate with what came before.
GuitarShares estimateGuitarShares (int64_t length, double rate, const ExcerptReader& read);

// The signal that holds the most guitar. A signal more than 20 dB under the loudest of the four
// (the side of a centred mix) never wins, and the first channel, which a mono-minded import
// would keep, stays unless another holds clearly more guitar. Nothing read: the first channel.
ChannelChoice pickChannel (const GuitarShares& shares) noexcept;
} // namespace vq
