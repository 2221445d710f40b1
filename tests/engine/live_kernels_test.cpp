// The live path's vector kernels against the code they replace, on every instruction set this
// CPU runs: the oversampler against juce::dsp::Oversampling and the waveshaper against the
// scalar one, bit for bit; the FIR against the exact sum, within a rounding bound, and the
// same bits on every instruction set.
#include "engine/PluginProcessor.h"
#include "engine/filters.h"
#include "engine/oversampler.h"
#include "engine/vector_math.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
std::vector<const LiveKernels*> kernelsOnThisCpu()
{
    std::vector<const LiveKernels*> all;
    for (auto isa : { LiveIsa::baseline, LiveIsa::avx2, LiveIsa::avx512 })
        if (auto* k = LiveKernels_for (isa))
            all.push_back (k);
    return all;
}

struct Random
{
    uint32_t s;
    float uniform() // in [-1, 1)
    {
        s = s * 1664525u + 1013904223u;
        return (float) (int32_t) s / 2147483648.0f;
    }
};

// A frame of one of several characters: silence, quiet noise, noise far into the tanh's
// saturation, a lone impulse, subnormals, a tone.
void fillFrame (Random& r, int kind, int frame, float* x, int n)
{
    for (int i = 0; i < n; ++i)
    {
        switch (kind % 6)
        {
            case 0: x[i] = 0.0f; break;
            case 1: x[i] = 0.01f * r.uniform(); break;
            case 2: x[i] = 30.0f * r.uniform(); break;
            case 3: x[i] = i == frame % n ? 1.0f : 0.0f; break;
            case 4: x[i] = 1e-39f * r.uniform(); break;
            default: x[i] = 0.8f * std::sin (0.05f * (float) (frame * n + i)); break;
        }
    }
}

// What the processor ran before: tanh four lanes at a time, then the square term one by one.
void scalarWaveshape (float* u, int n)
{
    vq::simd::tanhInPlace (u, n);
    for (int i = 0; i < n; ++i)
        u[i] = u[i] * 0.5f * u[i] + u[i];
}

int firstDifference (const float* a, const float* b, int n)
{
    for (int i = 0; i < n; ++i)
        if (std::memcmp (a + i, b + i, sizeof (float)) != 0)
            return i;
    return -1;
}
} // namespace

TEST (LiveKernels, OversamplerMatchesJuceBitForBitWithResetsAndLatency)
{
    static const HalfBandDesign maximumQuality[4] = { { 0.05f, -90.0f, 0.06f, -75.0f }, { 0.10f, -80.0f, 0.12f, -65.0f },
                                                      { 0.10f, -70.0f, 0.12f, -55.0f }, { 0.10f, -60.0f, 0.12f, -45.0f } };
    static const HalfBandDesign twoStages[2] = { { 0.2f, -40.0f, 0.1f, -50.0f }, { 0.25f, -30.0f, 0.3f, -30.0f } };
    struct Row { const char* label; const HalfBandDesign* designs; int stages; int frameSize; };
    const Row rows[] = {
        { "the live path's", NewProjectAudioProcessor::oversamplingStages, 4, vq::frameSize },
        { "JUCE's maximum quality", maximumQuality, 4, vq::frameSize },
        { "two short stages, 64-sample frames", twoStages, 2, 64 },
    };

    for (const auto& row : rows)
        for (const auto* k : kernelsOnThisCpu())
        {
            SCOPED_TRACE (std::string (row.label) + " on " + k->name);
            juce::dsp::Oversampling<float> juceOs (1);
            juceOs.setUsingIntegerLatency (true);
            for (int s = 0; s < row.stages; ++s)
            {
                const auto& d = row.designs[s];
                juceOs.addOversamplingStage (juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, d.upWidth, d.upDb,
                                             d.downWidth, d.downDb);
            }
            juceOs.initProcessing ((size_t) row.frameSize);
            auto ours = Oversampler_make (row.designs, row.stages, row.frameSize, *k);
            ASSERT_EQ (Oversampler_latency (ours), juceOs.getLatencyInSamples());
            ASSERT_EQ ((size_t) Oversampler_factor (ours), juceOs.getOversamplingFactor());

            const int n = row.frameSize, high = n * Oversampler_factor (ours);
            juce::AudioBuffer<float> frame (1, n);
            std::vector<float> x ((size_t) n), y ((size_t) n);
            Random r { 7u };
            for (int f = 0; f < 300; ++f)
            {
                if (f % 97 == 96)
                {
                    juceOs.reset();
                    Oversampler_reset (ours);
                }
                fillFrame (r, f / 5, f, x.data(), n);
                frame.copyFrom (0, 0, x.data(), n);
                juce::dsp::AudioBlock<float> block (frame);
                float* theirsUp = juceOs.processSamplesUp (block).getChannelPointer (0);
                float* oursUp = Oversampler_up (ours, x.data());
                ASSERT_EQ (firstDifference (oursUp, theirsUp, high), -1) << "up, frame " << f;
                scalarWaveshape (theirsUp, high);
                scalarWaveshape (oursUp, high);
                juceOs.processSamplesDown (block);
                Oversampler_down (ours, y.data());
                ASSERT_EQ (firstDifference (y.data(), frame.getReadPointer (0), n), -1) << "down, frame " << f;
            }
        }
}

TEST (LiveKernels, WaveshaperMatchesTheScalarOneBitForBit)
{
    // Edges of the tanh's branches (0.625, 9), signed zeros, subnormals, infinities, and noise
    // at several scales.
    std::vector<float> in = { 0.0f, -0.0f, 0.625f, -0.625f, std::nextafter (0.625f, 0.0f), 9.0f, -9.0f,
                              std::nextafter (9.0f, 0.0f), 1e-40f, -1e-40f, 1e30f, -1e30f,
                              std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };
    Random r { 3u };
    for (float scale : { 1e-6f, 0.1f, 1.0f, 4.0f, 20.0f })
        for (int i = 0; i < 250; ++i)
            in.push_back (scale * r.uniform());
    in.resize ((in.size() + 15) / 16 * 16, 0.5f);

    auto expected = in;
    scalarWaveshape (expected.data(), (int) expected.size());
    for (const auto* k : kernelsOnThisCpu())
        for (int n : { 16, 256, (int) in.size() })
        {
            auto got = in;
            k->waveshape (got.data(), n);
            EXPECT_EQ (firstDifference (got.data(), expected.data(), n), -1) << k->name << ", " << n << " samples";
        }
}

TEST (LiveKernels, FirIsTheSameOnEveryIsaAndWithinRoundingOfTheExactSum)
{
    // Rows of taps: a trained-looking decay, random signs, and the reset's one-sample delay.
    struct Row { const char* label; int kind; };
    const Row rows[] = { { "decaying", 0 }, { "random", 1 }, { "one-sample delay", 2 } };
    const auto kernels = kernelsOnThisCpu();
    double worst = 0.0;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        Random r { 11u };
        auto design = [&] (int version)
        {
            std::vector<float> taps (firLength);
            for (int j = firFrame; j < firLength; ++j)   // taps 0..15 would meet the current frame
                taps[(size_t) j] = row.kind == 0 ? std::exp (-(float) (firLength - j) / (60.0f + 40.0f * (float) version)) * r.uniform()
                                 : row.kind == 1 ? 0.05f * r.uniform()
                                                 : (j == firLength - 1 ? 1.0f : 0.0f);
            return taps;
        };
        std::vector<FIRExecObj> firs (kernels.size());
        auto setTaps = [&] (const std::vector<float>& taps, int from, int to)
        {
            for (auto& f : firs)
                std::copy (taps.begin() + from, taps.begin() + to, f.coefficients + from);
        };
        setTaps (design (0), 0, firLength);
        const auto handedOver = design (2);
        const float* taps = firs[0].coefficients;

        std::vector<float> input;   // everything since the last clear, for the reference sums
        float x[firFrame], y[firFrame], first[firFrame];
        for (int frame = 0; frame < 400; ++frame)
        {
            if (frame == 150)   // a clear, as after a non-finite value
            {
                for (auto& f : firs)
                    FIRExecObj_clear (f);
                input.clear();
            }
            if (frame == 200)   // a new design at once
                setTaps (design (1), 0, firLength);
            if (frame >= 250 && frame < 250 + firLength / firFrame)   // and one handed over lag by lag
            {
                const int lag = (frame - 250) * firFrame;
                setTaps (handedOver, firLength - lag - firFrame, firLength - lag);
            }
            fillFrame (r, 1 + frame / 7, frame, x, firFrame);
            input.insert (input.end(), x, x + firFrame);
            for (size_t k = 0; k < kernels.size(); ++k)
            {
                FIRExecObj_process (firs[k], x, y, *kernels[k]);
                if (k == 0)
                    std::memcpy (first, y, sizeof (y));
                else
                    ASSERT_EQ (firstDifference (y, first, firFrame), -1) << kernels[k]->name << ", frame " << frame;
            }
            double tapSum = 0.0;
            for (int j = firFrame; j < firLength; ++j)
                tapSum += std::abs (taps[(size_t) j]);
            for (int i = 0; i < firFrame; ++i)
            {
                // taps[j] weighs the input 1024 - j samples back.
                const long t = (long) input.size() - firFrame + i;
                float running = 0.0f;
                double exact = 0.0, inputPeak = 0.0;
                for (int j = 0; j < firLength; ++j)
                {
                    const long at = t - (firLength - j);
                    const float v = at >= 0 ? input[(size_t) at] : 0.0f;
                    running += taps[(size_t) j] * v;
                    exact += (double) taps[(size_t) j] * v;
                    inputPeak = std::max (inputPeak, (double) std::abs (v));
                }
                // The bound on the output is the taps' absolute sum times the input's peak;
                // the spectra round within 2e-6 of it (a running sum of products within 3e-7).
                const double scale = tapSum * inputPeak;
                EXPECT_LE (std::abs (first[i] - exact), 2e-6 * scale) << frame << ", " << i;
                if (row.kind == 2)
                    EXPECT_EQ (first[i], running);   // lag 1 runs directly: exact
                if (scale > 0.0)
                    worst = std::max (worst, std::abs (first[i] - exact) / scale);
            }
        }
    }
    std::printf ("largest FIR rounding: %.3g of the taps' absolute sum times the input peak\n", worst);
}
