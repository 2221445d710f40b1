#include "analysis/guitar_share.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace vq
{
namespace
{
constexpr int maxExcerpts = 32;
// Each excerpt is 16 frames at a hop of a quarter frame (about 0.22 s at 44.1 kHz); only the
// middle 8 are scored, so that each has a full median in time around it. A longer median reads
// a guitar's quick notes as hits.
constexpr int framesPerExcerpt = 16;
constexpr int timeReach = 4;    // the harmonic estimate: a median over 9 frames (about 0.1 s) in time
constexpr int binReach = 8;     // the percussive estimate: a median over 17 bins in frequency
constexpr double guitarLow = 80.0, guitarHigh = 5000.0;
constexpr double topFrequency = 10000.0;   // above it a record holds cymbals and air, little of a guitar
constexpr double quietestRatio = 0.01;     // -20 dB under the loudest signal: no candidate
constexpr float leaveFirstMargin = 0.05f;

// About 46 ms frames at any rate: 2048 points at 44.1 and 48 kHz.
int fftOrderFor (double rate) noexcept
{
    const int order = 11 + (int) std::lround (std::log2 (rate / 44100.0));
    return std::clamp (order, 8, 15);
}

// The median of n values, which it reorders.
float medianOf (float* v, int n) noexcept
{
    std::nth_element (v, v + n / 2, v + n);
    return v[n / 2];
}
} // namespace

const char* channelChoiceName (ChannelChoice choice) noexcept
{
    switch (choice)
    {
        case ChannelChoice::left: return "left";
        case ChannelChoice::right: return "right";
        case ChannelChoice::mid: return "mid";
        case ChannelChoice::side: return "side";
        case ChannelChoice::automatic: break;
    }
    return "auto";
}

int excerptLength (double rate) noexcept
{
    const int n = 1 << fftOrderFor (rate);
    return (framesPerExcerpt - 1) * (n / 4) + n;
}

GuitarShares estimateGuitarShares (int64_t length, double rate, const ExcerptReader& read)
{
    GuitarShares result;
    if (length < 1 || ! (rate > 0.0) || ! read)
        return result;

    const int order = fftOrderFor (rate);
    const int n = 1 << order;
    const int hop = n / 4;
    const int span = excerptLength (rate);
    const int bins = std::max (2, std::min (n / 2, (int) std::floor (topFrequency * n / rate)));
    const auto binOf = [&] (double hz) { return (int) std::ceil (hz * n / rate); };
    const int lowEnd = std::min (bins + 1, binOf (guitarLow));        // bins 1..lowEnd-1: under the guitar
    const int guitarEnd = std::min (bins + 1, binOf (guitarHigh));   // bins lowEnd..guitarEnd-1: its range

    const int excerpts = length <= span ? 1 : (int) std::clamp<int64_t> (length / span, 1, maxExcerpts);
    const int count = (int) std::min<int64_t> (length, span);

    juce::dsp::FFT fft (order);
    std::vector<float> left ((size_t) span), right ((size_t) span), window ((size_t) n);
    std::vector<float> bufL ((size_t) (2 * n)), bufR ((size_t) (2 * n));
    for (int i = 0; i < n; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float) i / (float) n);
    // Power per signal, frame and bin (bin 0 unused).
    const size_t stride = (size_t) bins + 1;
    std::vector<float> power ((size_t) channelSignalCount * framesPerExcerpt * stride);
    const auto at = [&] (int s, int f, int k) -> float& { return power[((size_t) s * framesPerExcerpt + (size_t) f) * stride + (size_t) k]; };

    double total[channelSignalCount] {}, harmonic[channelSignalCount] {}, percussive[channelSignalCount] {}, low[channelSignalCount] {};
    double level[channelSignalCount] {};
    int64_t levelSamples = 0;
    std::array<float, 2 * timeReach + 1> alongTime {};
    std::array<float, 2 * binReach + 1> alongBins {};

    for (int e = 0; e < excerpts; ++e)
    {
        const int64_t from = length <= span ? 0 : (int64_t) ((double) (length - span) * (e + 0.5) / excerpts);
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        if (! read (from, count, left.data(), right.data()))
            break;
        for (int i = 0; i < count; ++i)
        {
            float& l = left[(size_t) i];
            float& r = right[(size_t) i];
            l = std::isfinite (l) ? l : 0.0f;
            r = std::isfinite (r) ? r : 0.0f;
            const double m = 0.5 * ((double) l + r), d = 0.5 * ((double) l - r);
            level[0] += (double) l * l, level[1] += (double) r * r, level[2] += m * m, level[3] += d * d;
        }
        levelSamples += count;

        for (int f = 0; f < framesPerExcerpt; ++f)
        {
            std::fill (bufL.begin(), bufL.end(), 0.0f);
            std::fill (bufR.begin(), bufR.end(), 0.0f);
            for (int i = 0; i < n; ++i)
            {
                bufL[(size_t) i] = left[(size_t) (f * hop + i)] * window[(size_t) i];
                bufR[(size_t) i] = right[(size_t) (f * hop + i)] * window[(size_t) i];
            }
            fft.performRealOnlyForwardTransform (bufL.data(), true);
            fft.performRealOnlyForwardTransform (bufR.data(), true);
            // Mid and side are sums of the channels' spectra: two transforms give all four.
            for (int k = 1; k <= bins; ++k)
            {
                const float lr = bufL[(size_t) (2 * k)], li = bufL[(size_t) (2 * k + 1)];
                const float rr = bufR[(size_t) (2 * k)], ri = bufR[(size_t) (2 * k + 1)];
                at (0, f, k) = lr * lr + li * li;
                at (1, f, k) = rr * rr + ri * ri;
                at (2, f, k) = 0.25f * ((lr + rr) * (lr + rr) + (li + ri) * (li + ri));
                at (3, f, k) = 0.25f * ((lr - rr) * (lr - rr) + (li - ri) * (li - ri));
            }
        }

        // Soft harmonic/percussive masks: what holds still in time is a note, what spreads
        // across frequency within a frame is a hit.
        for (int s = 0; s < channelSignalCount; ++s)
            for (int f = timeReach; f < framesPerExcerpt - timeReach; ++f)
                for (int k = 1; k <= bins; ++k)
                {
                    for (int j = -timeReach; j <= timeReach; ++j)
                        alongTime[(size_t) (j + timeReach)] = at (s, f + j, k);
                    const int k0 = std::max (1, k - binReach), k1 = std::min (bins, k + binReach);
                    for (int j = k0; j <= k1; ++j)
                        alongBins[(size_t) (j - k0)] = at (s, f, j);
                    const double h = medianOf (alongTime.data(), (int) alongTime.size());
                    const double p = medianOf (alongBins.data(), k1 - k0 + 1);
                    const double x = at (s, f, k);
                    const double mask = h * h + p * p > 0.0 ? h * h / (h * h + p * p) : 0.5;
                    total[s] += x;
                    percussive[s] += x * (1.0 - mask);
                    if (k < lowEnd)
                        low[s] += x;
                    else if (k < guitarEnd)
                        harmonic[s] += x * mask;
                }
        ++result.excerpts;
    }

    for (int s = 0; s < channelSignalCount; ++s)
    {
        result.share[s] = total[s] > 0.0 ? (float) ((harmonic[s] - percussive[s] - low[s]) / total[s]) : 0.0f;
        result.power[s] = levelSamples > 0 ? level[s] / (double) levelSamples : 0.0;
    }
    return result;
}

ChannelChoice pickChannel (const GuitarShares& shares) noexcept
{
    const double loudest = *std::max_element (std::begin (shares.power), std::end (shares.power));
    if (shares.excerpts == 0 || ! (loudest > 0.0))
        return ChannelChoice::left;
    const auto candidate = [&] (int s) { return shares.power[s] > 0.0 && shares.power[s] >= quietestRatio * loudest; };

    // On a tie the order below decides: the first channel, then the mid, which a centred
    // guitar fills best, then the right, then the side.
    int best = -1;
    for (int s : { 0, 2, 1, 3 })
        if (candidate (s) && (best < 0 || shares.share[s] > shares.share[best]))
            best = s;
    if (best < 0 || (candidate (0) && shares.share[best] < shares.share[0] + leaveFirstMargin))
        return ChannelChoice::left;
    return (ChannelChoice) (best + 1);
}
} // namespace vq
