#include "tools/demo/DemoAudio.h"

#include <cmath>
#include <vector>

namespace
{
struct Random
{
    uint32_t state;
    float next()   // -1 .. 1
    {
        state = state * 1664525u + 1013904223u;
        return (float) (int32_t) state / 2147483648.0f;
    }
    int below (int n) { return (int) ((next() * 0.5f + 0.5f) * (float) n) % n; }
};

// One plucked string (Karplus-Strong): a noise burst circulating in a delay line through a
// two-point average, which loses the highs first as a real string does.
void pluck (std::vector<float>& out, double rate, int start, double frequency, double seconds,
            float level, float damping, float brightness, Random& random)
{
    const int period = std::max (2, (int) std::lround (rate / frequency));
    std::vector<float> line ((size_t) period);
    float smooth = 0.0f;
    for (auto& v : line)
    {
        smooth += brightness * (random.next() - smooth);   // darker picks for lower brightness
        v = smooth;
    }
    const int length = (int) (seconds * rate);
    int index = 0;
    for (int i = 0; i < length && start + i < (int) out.size(); ++i)
    {
        const int nextIndex = index + 1 == period ? 0 : index + 1;
        const float y = line[(size_t) index];
        line[(size_t) index] = damping * 0.5f * (y + line[(size_t) nextIndex]);
        index = nextIndex;
        // A short fade at the end of the note, as the fretting hand lets go.
        const float release = (float) std::min (1.0, (length - i) / (0.01 * rate));
        out[(size_t) (start + i)] += level * y * release;
    }
}

double midiToHz (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}
} // namespace

void addPluckedString (std::vector<float>& out, double rate, int start, double frequency, double seconds,
                       float level, float damping, float brightness, uint32_t& seed)
{
    Random random { seed };
    pluck (out, rate, start, frequency, seconds, level, damping, brightness, random);
    seed = random.state;
}

juce::AudioBuffer<float> makeGuitarPhrase (double rate, double seconds, uint32_t seed)
{
    const int total = (int) (seconds * rate);
    std::vector<float> out ((size_t) total, 0.0f);
    Random random { seed };

    // Two bars at 112 bpm in E minor: power chords on the beats, pentatonic fills in between.
    const double eighth = 60.0 / 112.0 / 2.0;
    const int roots[] = { 40, 43, 45, 38, 40, 47, 45, 43 };          // E2 G2 A2 D2 E2 B2 A2 G2
    const int licks[] = { 52, 55, 57, 59, 62, 64, 67, 69 };          // E3 .. A4, minor pentatonic
    int step = 0;
    for (double t = 0.05; t < seconds - 0.5; t += eighth, ++step)
    {
        const int start = (int) (t * rate);
        const int bar = (step / 8) % 8;
        const bool chord = step % 4 == 0 || (step % 8 == 6 && random.next() > 0.0f);
        if (chord)
        {
            const int root = roots[bar];
            const float level = 0.32f + 0.05f * random.next();
            for (int interval : { 0, 7, 12 })
                pluck (out, rate, start + (int) (interval * 0.0007 * rate), midiToHz (root + interval),
                       eighth * 2.0, level, 0.9985f, 0.8f, random);
        }
        else
        {
            const bool muted = step % 2 == 1;
            const int note = muted ? roots[bar] : licks[random.below (8)];
            pluck (out, rate, start, midiToHz (note), eighth * (muted ? 0.6 : 1.0),
                   muted ? 0.25f : 0.4f, muted ? 0.990f : 0.9975f, muted ? 0.35f : 0.7f, random);
        }
    }

    float peak = 0.0f;
    for (float v : out)
        peak = std::max (peak, std::abs (v));
    juce::AudioBuffer<float> phrase (1, total);
    for (int i = 0; i < total; ++i)
        phrase.setSample (0, i, peak > 0.0f ? out[(size_t) i] * 0.5f / peak : 0.0f);
    return phrase;
}

juce::AudioBuffer<float> makeDistortedReference (const juce::AudioBuffer<float>& phrase, double rate)
{
    const int n = phrase.getNumSamples();
    std::vector<float> x (phrase.getReadPointer (0), phrase.getReadPointer (0) + n);

    auto run = [&x] (const juce::IIRCoefficients& c)
    {
        juce::IIRFilter f;
        f.setCoefficients (c);
        f.processSamples (x.data(), (int) x.size());
    };

    // Into the amp: cut the lows so the drive stays tight, then an asymmetric clipper.
    run (juce::IIRCoefficients::makeHighPass (rate, 180.0, 0.6));
    run (juce::IIRCoefficients::makePeakFilter (rate, 900.0, 0.8, 2.0f));
    for (auto& v : x)
        v = std::tanh (24.0f * v + 0.3f) - std::tanh (0.3f);

    // Tone stack and a 1x12 cabinet: scooped mids, presence bump, steep top roll-off.
    run (juce::IIRCoefficients::makeHighPass (rate, 85.0, 0.7));
    run (juce::IIRCoefficients::makePeakFilter (rate, 120.0, 1.0, 1.6f));
    run (juce::IIRCoefficients::makePeakFilter (rate, 500.0, 0.9, 0.55f));
    run (juce::IIRCoefficients::makePeakFilter (rate, 2400.0, 1.2, 1.8f));
    run (juce::IIRCoefficients::makeLowPass (rate, 4800.0, 0.8));
    run (juce::IIRCoefficients::makeLowPass (rate, 6500.0, 0.6));

    float peak = 0.0f;
    for (float v : x)
        peak = std::max (peak, std::abs (v));
    juce::AudioBuffer<float> out (2, n);
    for (int i = 0; i < n; ++i)
    {
        const float v = peak > 0.0f ? x[(size_t) i] * 0.9f / peak : 0.0f;
        out.setSample (0, i, v);
        out.setSample (1, i, v);
    }
    return out;
}
