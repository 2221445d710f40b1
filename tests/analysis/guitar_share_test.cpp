#include "analysis/guitar_share.h"

#include "analysis/channel_mix_signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

using vq::ChannelChoice;

namespace
{
constexpr double seconds = 8.0;

struct Parts
{
    std::vector<float> guitar, bass, drums;
};

// The guitar at RMS 0.1; bass and drums at the given dB under it.
const Parts& parts()
{
    static const Parts p { testsignal::atRms (testsignal::guitarPhrase (seconds), 0.1),
                           testsignal::atRms (testsignal::bassLine (seconds), 0.1 * std::pow (10.0, -3.0 / 20.0)),
                           testsignal::atRms (testsignal::drumKit (seconds), 0.1 * std::pow (10.0, -1.0 / 20.0)) };
    return p;
}

// g * guitar + b * bass + d * drums, the band `late` samples later (and wrapped round), so two
// channels can hold different parts of it.
std::vector<float> mix (float g, float b, float d, size_t late = 0)
{
    const auto& p = parts();
    const size_t n = p.guitar.size();
    std::vector<float> out (n);
    for (size_t i = 0; i < n; ++i)
        out[i] = g * p.guitar[i] + b * p.bass[(i + n - late) % n] + d * p.drums[(i + n - late) % n];
    return out;
}

vq::GuitarShares estimate (const std::vector<float>& left, const std::vector<float>& right)
{
    return vq::estimateGuitarShares ((int64_t) left.size(), 44100.0, [&] (int64_t from, int count, float* l, float* r)
    {
        std::memcpy (l, left.data() + from, (size_t) count * sizeof (float));
        std::memcpy (r, right.data() + from, (size_t) count * sizeof (float));
        return true;
    });
}
} // namespace

// Records pan their parts; the pick must land on the signal that holds the guitar with the
// least of the band, and never on the empty side of a centred mix.
TEST (GuitarShare, PicksTheSignalHoldingTheMostGuitar)
{
    struct Row
    {
        const char* label;
        float lg, lb, ld;   // left: guitar, bass, drums
        float rg, rb, rd;   // right
        ChannelChoice expected;
        size_t rightLate = 0;   // the right's band this much later: parts that differ between the sides
    };
    const Row rows[] = {
        { "guitar hard left, band centred", 1, 1, 1, 0, 1, 1, ChannelChoice::side },
        { "guitar hard right, band centred", 0, 1, 1, 1, 1, 1, ChannelChoice::side },
        { "guitar hard left, band hard right", 1, 0, 0, 0, 1, 1, ChannelChoice::left },
        { "guitar and bass right, drums left", 0, 0, 1, 1, 1, 0, ChannelChoice::right },
        // The guitar adds up in the mid while the band's two different halves do not.
        { "guitar centred over a wide band", 1, 1, 1, 1, 1, 1, ChannelChoice::mid, 5512 },
        { "everything centred", 1, 1, 1, 1, 1, 1, ChannelChoice::left },
        // The side is the guitar alone there, but 40 dB down: a trace, not a track.
        { "guitar a hair off centre", 1.01f, 1, 1, 0.99f, 1, 1, ChannelChoice::left },
        { "guitar alone, centred", 1, 0, 0, 1, 0, 0, ChannelChoice::left },
        { "guitar a little right of a centred band", 0.8f, 1, 1, 1, 1, 1, ChannelChoice::right },
    };
    for (const auto& row : rows)
    {
        const auto shares = estimate (mix (row.lg, row.lb, row.ld), mix (row.rg, row.rb, row.rd, row.rightLate));
        EXPECT_EQ (vq::pickChannel (shares), row.expected)
            << row.label << ": left " << shares.share[0] << ", right " << shares.share[1] << ", mid " << shares.share[2]
            << ", side " << shares.share[3] << " (side power " << shares.power[3] << " against mid " << shares.power[2] << ")";
    }
}

// The share falls as the band rises under the guitar, and reads a guitar alone as mostly guitar
// and the band alone as none.
TEST (GuitarShare, ShareFallsAsTheBandRises)
{
    struct Row
    {
        float guitar, band;
    };
    const Row rows[] = { { 1, 0 }, { 1, 0.5f }, { 1, 1 }, { 0.5f, 1 }, { 0, 1 } };
    float previous = 2.0f;
    for (const auto& row : rows)
    {
        const auto signal = mix (row.guitar, row.band, row.band);
        const float share = estimate (signal, signal).share[0];
        EXPECT_LT (share, previous - 0.05f) << "guitar " << row.guitar << ", band " << row.band;
        previous = share;
        if (row.band == 0)
            EXPECT_GT (share, 0.4f);
        if (row.guitar == 0)
            EXPECT_LT (share, 0.0f);
    }
}

TEST (GuitarShare, NothingReadKeepsTheFirstChannel)
{
    const auto refused = vq::estimateGuitarShares (441000, 44100.0, [] (int64_t, int, float*, float*) { return false; });
    EXPECT_EQ (refused.excerpts, 0);
    EXPECT_EQ (vq::pickChannel (refused), ChannelChoice::left);
    const std::vector<float> silence (44100);
    EXPECT_EQ (vq::pickChannel (estimate (silence, silence)), ChannelChoice::left);
}
