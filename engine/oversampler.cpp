#include "engine/oversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
{
// Keeps what JUCE's stages read of a designed half-band filter: taps 0, 2, ..., span - 1 and the centre.
void keepEvenTaps (float widthOfRate, float stopDb, std::vector<float>& taps, float& centre, int& span, int& order)
{
    const auto design = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (widthOfRate, stopDb);
    const float* c = design->getRawCoefficients();
    order = (int) design->getFilterOrder();
    span = order / 2;
    jassert (order % 4 == 2);   // the designer's half-bands have 4n + 3 taps
    taps.clear();
    for (int k = 0; k < span; k += 2)
        taps.push_back (c[k]);
    centre = c[span];
}
} // namespace

Oversampler Oversampler_make (const HalfBandDesign* designs, int stageCount, int frameSize, const LiveKernels& kernels)
{
    jassert (frameSize > 0 && frameSize % 16 == 0 && stageCount >= 1);
    Oversampler o;
    o.kernels = &kernels;
    o.frameSize = frameSize;
    o.stages.resize ((size_t) stageCount);

    // JUCE's sum, in its float order, so the rounding to a whole latency lands where it does there.
    float latency = 0.0f;
    int count = frameSize, order = 1;
    for (int s = 0; s < stageCount; ++s)
    {
        auto& st = o.stages[(size_t) s];
        const auto& d = designs[s];
        keepEvenTaps (d.upWidth, d.upDb, st.upTaps, st.upCentre, st.upSpan, st.upOrder);
        keepEvenTaps (d.downWidth, d.downDb, st.downTaps, st.downCentre, st.downSpan, st.downOrder);
        st.inputCount = count;
        // A vector's room past the end: the kernels move histories a whole vector at a time.
        st.upHistory.assign ((size_t) (st.upSpan + count + 16), 0.0f);
        st.downEven.assign ((size_t) (st.downSpan + count + 16), 0.0f);
        st.downOdd.assign ((size_t) ((st.downSpan + 1) / 2 + count + 16), 0.0f);
        st.output.assign ((size_t) (2 * count), 0.0f);
        order *= 2;
        latency += (float) (st.upOrder + st.downOrder) * 0.5f / (float) order;
        count *= 2;
    }

    float fraction = 1.0f - (latency - std::floor (latency));
    if (fraction == 1.0f)
        fraction = 0.0f;
    else if (fraction < 0.618f)
        fraction += 1.0f;
    o.fractionalDelay = fraction;
    o.latency = latency + fraction;
    // As juce::dsp::DelayLine<float, Thiran> sets itself for that delay.
    o.delayWhole = (int) std::floor (fraction);
    o.delayFraction = fraction - (float) o.delayWhole;
    if (o.delayFraction < 0.618f && o.delayWhole >= 1)
    {
        o.delayFraction += 1.0f;
        o.delayWhole -= 1;
    }
    o.allpassAlpha = (1.0f - o.delayFraction) / (1.0f + o.delayFraction);
    Oversampler_reset (o);
    return o;
}

void Oversampler_reset (Oversampler& o) noexcept
{
    for (auto& st : o.stages)
        for (auto* v : { &st.upHistory, &st.downEven, &st.downOdd, &st.output })
            std::fill (v->begin(), v->end(), 0.0f);
    std::fill (std::begin (o.delayRing), std::end (o.delayRing), 0.0f);
    o.delayWrite = 0;
    o.allpassLast = 0.0f;
}

float* Oversampler_up (Oversampler& o, const float* x) noexcept
{
    for (auto& st : o.stages)
    {
        o.kernels->halfBandUp (st.upTaps.data(), st.upSpan, st.upCentre, st.upHistory.data(), x, st.inputCount,
                               st.output.data());
        x = st.output.data();
    }
    return o.stages.back().output.data();
}

void Oversampler_down (Oversampler& o, float* y) noexcept
{
    for (size_t s = o.stages.size(); s-- > 0;)
    {
        auto& st = o.stages[s];
        float* out = s > 0 ? o.stages[s - 1].output.data() : y;
        o.kernels->halfBandDown (st.downTaps.data(), st.downSpan, st.downCentre, st.downEven.data(), st.downOdd.data(),
                                 st.output.data(), st.inputCount, out);
    }
    if (! (o.fractionalDelay > 0.0f))
        return;
    // JUCE's ring of nine, written and read backwards; the allpass runs in its order of operations.
    constexpr int ring = 9;
    for (int i = 0; i < o.frameSize; ++i)
    {
        o.delayRing[o.delayWrite] = y[i];
        const float newer = o.delayRing[(o.delayWrite + o.delayWhole) % ring];
        const float older = o.delayRing[(o.delayWrite + o.delayWhole + 1) % ring];
        const float out = o.delayFraction == 0.0f ? newer : older + o.allpassAlpha * (newer - o.allpassLast);
        o.allpassLast = out;
        y[i] = out;
        o.delayWrite = (o.delayWrite + ring - 1) % ring;
    }
}
