#include "bench/quality/Chains.h"

#include "engine/filters.h"
#include "engine/quorvana.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
{
void filter (std::vector<float>& x, int32_t type, float frequency, float q = 0.707f, float gainDb = 0.0f)
{
    BiquadObjExec f;
    f.type = type;
    f.frequency = frequency;
    f.q = q;
    f.gainDb = gainDb;
    BiquadObjExec_compile (&f);
    BiquadObjExec_run (f, x.data(), (int) x.size());
}

// Fourth-order Butterworth: two sections at Q 0.541 and 1.307.
void steep (std::vector<float>& x, int32_t type, float frequency)
{
    filter (x, type, frequency, 0.5412f);
    filter (x, type, frequency, 1.3066f);
}

// The shaper at four times the rate, as an amplifier has no aliasing.
template <typename Shape>
void shape (std::vector<float>& x, Shape s)
{
    constexpr int block = 4096;
    juce::dsp::Oversampling<float> os (1, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    os.initProcessing (block);
    for (size_t start = 0; start < x.size(); start += block)
    {
        const size_t n = std::min<size_t> (block, x.size() - start);
        float* channels[] = { x.data() + start };
        juce::dsp::AudioBlock<float> in (channels, 1, n);
        auto up = os.processSamplesUp (in);
        float* u = up.getChannelPointer (0);
        for (size_t i = 0; i < up.getNumSamples(); ++i)
            u[i] = s (u[i]);
        os.processSamplesDown (in);
    }
}

using namespace biquadType;
constexpr int clean = (int) DistortionCategory::clean, crunch = (int) DistortionCategory::crunch,
              lead = (int) DistortionCategory::lead;

void softClip (std::vector<float>& x)
{
    filter (x, highPass, 90.0f);
    shape (x, [] (float v) { return std::tanh (8.0f * v); });
    filter (x, peak, 1200.0f, 0.8f, 3.0f);
    filter (x, lowPass, 6000.0f, 0.7f);
}

void hardClip (std::vector<float>& x)
{
    filter (x, highPass, 80.0f);
    shape (x, [] (float v) { return std::clamp (30.0f * v, -1.0f, 1.0f); });
    filter (x, lowPass, 3000.0f);
    filter (x, peak, 800.0f, 1.0f, 6.0f);
}

// A triode-like stage: biased, so it clips one side earlier, then a bass-mid-treble stack
// with its scooped mids and a 1x12 cabinet's top roll-off.
void tubeStack (std::vector<float>& x)
{
    filter (x, highPass, 120.0f, 0.6f);
    shape (x, [] (float v)
    {
        const float bias = 0.35f;
        const float a = std::tanh (6.0f * v + bias) - std::tanh (bias);
        return a > 0.0f ? a : 0.7f * std::tanh (a / 0.7f);
    });
    filter (x, lowShelf, 150.0f, 0.7f, 4.0f);
    filter (x, peak, 500.0f, 0.6f, -7.0f);
    filter (x, highShelf, 2500.0f, 0.7f, 5.0f);
    filter (x, lowPass, 5000.0f, 0.9f);
}

// Very high gain into an asymmetric hard clip, mids scooped, top rolled off.
void fuzz (std::vector<float>& x)
{
    filter (x, highPass, 60.0f);
    shape (x, [] (float v) { return std::clamp (250.0f * v + 0.1f, -0.6f, 1.0f); });
    filter (x, highPass, 40.0f);
    filter (x, peak, 900.0f, 0.8f, -9.0f);
    filter (x, lowPass, 4000.0f, 0.8f);
    filter (x, lowPass, 7000.0f);
}

// Almost linear: a bright clean amplifier's treble and presence, a little less bass.
void brightClean (std::vector<float>& x)
{
    shape (x, [] (float v) { return std::tanh (1.2f * v) / 1.2f; });
    filter (x, peak, 120.0f, 0.8f, -3.0f);
    filter (x, highShelf, 3000.0f, 0.7f, 8.0f);
    filter (x, lowPass, 12000.0f);
}

// A clean, dark jazz tone: tone control closed, the top falls at 24 dB per octave from 1.6 kHz.
void darkJazz (std::vector<float>& x)
{
    shape (x, [] (float v) { return std::tanh (1.5f * v) / 1.5f; });
    steep (x, lowPass, 1600.0f);
    filter (x, peak, 220.0f, 0.9f, 3.0f);
}

// A mild crunch into a cabinet with a sharp low resonance and a deep notch in the presence range.
void cabResonanceNotch (std::vector<float>& x)
{
    shape (x, [] (float v) { return std::tanh (5.0f * v); });
    filter (x, highPass, 70.0f);
    filter (x, peak, 110.0f, 5.0f, 10.0f);
    filter (x, peak, 2700.0f, 6.0f, -24.0f);
    filter (x, lowPass, 5500.0f, 0.8f);
}

// High gain with a tight bottom: the lows cut before the gain and steeply after it.
void highGainLowCut (std::vector<float>& x)
{
    filter (x, highPass, 250.0f);
    shape (x, [] (float v) { return std::tanh (300.0f * v); });
    steep (x, highPass, 180.0f);
    filter (x, peak, 3000.0f, 1.0f, 4.0f);
    filter (x, lowPass, 4500.0f, 0.9f);
    filter (x, lowPass, 8000.0f);
}
} // namespace

const std::vector<ReferenceChain>& referenceChains()
{
    static const std::vector<ReferenceChain> chains {
        { "soft-clip", "tanh at +18 dB, a 1.2 kHz bump, 6 kHz low-pass", crunch, softClip },
        { "hard-clip", "hard clip at +30 dB, 3 kHz low-pass, +6 dB at 800 Hz", lead, hardClip },
        { "tube-stack", "asymmetric tube-like stage, bass-mid-treble stack, 5 kHz cabinet", crunch, tubeStack },
        { "fuzz", "asymmetric hard clip at +48 dB, mids scooped 9 dB", lead, fuzz },
        { "bright-clean", "clean amp, +8 dB treble shelf from 3 kHz", clean, brightClean },
        { "dark-jazz", "clean, 24 dB/octave low-pass at 1.6 kHz", clean, darkJazz },
        { "cab-notch", "crunch into a cabinet: +10 dB resonance at 110 Hz (Q 5), -24 dB notch at 2.7 kHz (Q 6)", crunch,
          cabResonanceNotch },
        { "high-gain-low-cut", "tanh at +50 dB, 24 dB/octave high-pass at 180 Hz after it", lead, highGainLowCut },
    };
    return chains;
}

std::vector<float> applyChain (const ReferenceChain& chain, const std::vector<float>& di)
{
    auto x = di;
    chain.apply (x);
    return x;
}
