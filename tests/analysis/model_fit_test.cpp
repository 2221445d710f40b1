#include "analysis/cell_lanes.h"
#include "analysis/fft.h"
#include "analysis/minphase.h"
#include "analysis/model_fit.h"
#include "analysis/refined_fit.h"
#include "analysis/smoothing.h"
#include "analysis/spectrum.h"
#include "analysis/training.h"
#include "engine/quorvana.h"
#include "guitar_signal.h"
#include "model_fixture.h"
#include "test_recordings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

namespace
{
bool isResetCell (const ModelCell& c)
{
    return c.driveKey == 0.0f && c.freqKey == 20.0f
           && std::all_of (std::begin (c.firTaps), std::end (c.firTaps), [] (float v) { return v == 0.0f; });
}

BiquadObjExec compiled (int type, float frequency)
{
    BiquadObjExec f;
    f.type = type;
    f.frequency = frequency;
    f.gainDb = 0.0f;
    f.q = 0.707f;
    BiquadObjExec_compile (&f);
    return f;
}

// The fitting as one plain serial pass: every cell runs the whole recording in 16-sample
// blocks, the post high-pass state running on from cell to cell. It evaluates tanh as the
// lanes do: the 40 Hz high-pass amplifies its own rounding by some 80 dB at low frequencies,
// so two runs whose tanh differs in the last bit drift apart by about 1e-4 of the signal
// for good, which would hide what this comparison is about.
struct SerialFit
{
    std::vector<std::vector<float>> taps;
    BiquadObjExec post;
};

SerialFit serialFit (const Quorvana& model, int N, FitMode fit)
{
    SerialFit result;
    const RefinedReference refinedReference (model.referenceSpectrum);
    RefinedFitWork refinedWork;
    float deviations[matchBandCount];
    result.post = model.postHighPass;
    const float trim = model.inputTrim.load();
    std::vector<float> out ((size_t) N), E (spectrumSize), S (spectrumSize), G (fftSize), h (fftSize);
    SpectrumWork work;
    for (int m = 0; m < vq::driveRows; ++m)
        for (int n = 0; n < vq::freqColumns; ++n)
        {
            const float drive = cellDrive (m);
            auto hp = compiled (1, cellFrequency (n));
            auto lp = compiled (0, vq::preLowPassFrequency (drive));
            std::fill (out.begin(), out.end(), 0.0f);
            for (int b = 0; b + 16 <= N; b += 16)
            {
                float x[16];
                for (int i = 0; i < 16; ++i)
                    x[i] = model.recording[b + i] * trim;
                BiquadObjExec_run (hp, x, 16);
                BiquadObjExec_run (lp, x, 16);
                for (int i = 0; i < 16; i += laneCount)
                {
                    float d[laneCount], t[laneCount];
                    for (int l = 0; l < laneCount; ++l)
                        d[l] = drive * x[i + l];
                    tanhLanes (d, t);
                    for (int l = 0; l < laneCount; ++l)
                        out[(size_t) (b + i + l)] = t[l] + 0.5f * (t[l] * t[l]);
                }
                BiquadObjExec_run (result.post, out.data() + b, 16);
            }
            averagePowerSpectrum (work, out.data(), 1.0f, 4096, N, E.data(), nullptr);
            spectralSmoothing (E.data(), S.data());
            if (fit == FitMode::refined)
            {
                designRefinedEqualiser (refinedReference, model.referenceSpectrum, E.data(), S.data(), true, h.data(),
                                        deviations, refinedWork);
            }
            else
            {
                targetMagnitude (model.referenceSpectrum, S.data(), G.data());
                Magnitude2MinPhase (G.data(), h.data());
                limitEqualisedLevel (h.data(), E.data(), model.referenceSpectrum, work);
            }
            result.taps.emplace_back (h.rbegin() + (fftSize - firLength), h.rend());
        }
    return result;
}

// A recording of plucked strings and a reference spectrum from a clipped, darker version. The
// synthetic strings have almost no high end; like any real recording the playing gets a noise
// floor (-80 dB), so no bin is left to the float chain's rounding noise, which differs between
// any two correct implementations.
void prepareModel (Quorvana& model, int N)
{
    auto playing = testsignal::guitarPhrase ((double) N / 44100.0 + 0.1, 3);
    uint32_t seed = 1;
    for (auto& v : playing)
    {
        seed = seed * 1664525u + 1013904223u;
        v += 1.0e-4f * (float) ((int32_t) seed) / 2147483648.0f;
    }
    model.loadRecording (playing.data(), N);
    model.inputTrim = 0.25f / *std::max_element (playing.begin(), playing.begin() + N);

    std::vector<float> reference (playing.begin(), playing.begin() + N);
    auto lp = compiled (0, 2500.0f);
    for (auto& v : reference)
        v = std::clamp (10.0f * v, -1.0f, 1.0f);
    BiquadObjExec_run (lp, reference.data(), N);
    SpectrumWork work;
    averagePowerSpectrum (work, reference.data(), 1.0f, 8192, N - 8192, model.referenceSpectrum, nullptr);

    model.resetModel();
    model.postHighPass = compiled (1, 40.0f);
    model.postHighPass.s1 = 0.03f;   // whatever the live chain left behind
    model.postHighPass.s2 = -0.02f;
    model.cancelTraining = false;
    model.trainingProgress = 0.0f;
}
} // namespace

TEST (ModelFit, CellKeysFollowTheSliderScales)
{
    EXPECT_FLOAT_EQ (cellDrive (0), 0.5f);
    EXPECT_NEAR (cellDrive (31), 70000.0f, 70000.0f * 1e-5f);
    EXPECT_NEAR (cellFrequency (0), 60.0f, 1e-4f);
    EXPECT_NEAR (cellFrequency (15), 1200.0f, 1e-3f);
    for (int m = 1; m < vq::driveRows; ++m)
    {
        EXPECT_GT (cellDrive (m), cellDrive (m - 1));
        // 31 equal steps in decibels
        EXPECT_NEAR (20.0 * std::log10 ((double) cellDrive (m) / cellDrive (m - 1)), 102.92256 / 31.0, 1e-4);
    }
    for (int n = 1; n < vq::freqColumns; ++n)
        EXPECT_NEAR (std::log ((double) cellFrequency (n) / cellFrequency (n - 1)), 2.9957323 / 15.0, 1e-5);
}

TEST (ModelFit, PreLowPassRule)
{
    const struct { float drive, frequency; } cases[] = {
        { 0.1f, 19845.0f }, { 0.5f, 19845.0f }, { 400.0f, 19845.0f }, { 403.1f, 19845.0f },
        { 1000.0f, 8000.0f }, { 1600.0f, 5000.0f }, { 70000.0f, 5000.0f }, { 1.0e6f, 5000.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (vq::preLowPassFrequency (c.drive), c.frequency) << "drive " << c.drive;
    EXPECT_FLOAT_EQ (vq::preLowPassFrequency (cellDrive (0)), 19845.0f);
    EXPECT_FLOAT_EQ (vq::preLowPassFrequency (cellDrive (31)), 5000.0f);
}

TEST (ModelFit, TargetNeverRisesAtTheTopAndMirrors)
{
    // A reference rising with frequency over a flat output: G rises up to bin 2785 and then
    // holds its value to the top.
    std::vector<float> reference (spectrumSize), smoothed (spectrumSize, 4.0f), G (fftSize);
    for (int k = 0; k < spectrumSize; ++k)
        reference[(size_t) k] = 1.0f + (float) k;
    targetMagnitude (reference.data(), smoothed.data(), G.data());
    EXPECT_FLOAT_EQ (G[100], std::sqrt (101.0f / 4.0f));
    EXPECT_FLOAT_EQ (G[2785], std::sqrt (2786.0f / 4.0f));
    for (int k = 2786; k < spectrumSize; ++k)
        ASSERT_EQ (G[(size_t) k], G[2785]) << "bin " << k;
    for (int k = 0; k < spectrumSize; ++k)
        ASSERT_EQ (G[(size_t) (fftSize - 1 - k)], G[(size_t) k]) << "bin " << k;

    // Matching spectra need no correction: G is 1.
    targetMagnitude (smoothed.data(), smoothed.data(), G.data());
    for (float g : G)
        ASSERT_EQ (g, 1.0f);
}

TEST (ModelFit, TargetGuardsEmptyOutputBins)
{
    // The rounding floor, alone (unbounded) and under the bounds.
    std::vector<float> reference (spectrumSize, 9.0f), smoothed (spectrumSize, 1.0f), G (fftSize);
    smoothed[500] = 0.0f;       // an empty bin
    smoothed[600] = 1.0e-20f;   // a bin of rounding noise
    smoothed[700] = 1.0e-9f;    // weak but real: left alone
    reference[800] = 0.0f;      // nothing to match: zero gain
    targetMagnitude (reference.data(), smoothed.data(), G.data(), false);
    for (float g : G)
        ASSERT_TRUE (std::isfinite (g));
    const float bounded = std::sqrt (9.0f / smoothedPowerFloor);
    EXPECT_FLOAT_EQ (G[500], bounded);
    EXPECT_FLOAT_EQ (G[600], bounded);
    EXPECT_FLOAT_EQ (G[700], std::sqrt (9.0f / 1.0e-9f));
    EXPECT_EQ (G[800], 0.0f);
    EXPECT_FLOAT_EQ (G[100], 3.0f);

    // Silent output everywhere: no equaliser rather than NaNs.
    std::fill (smoothed.begin(), smoothed.end(), 0.0f);
    for (bool bound : { false, true })
    {
        targetMagnitude (reference.data(), smoothed.data(), G.data(), bound);
        for (float g : G)
            ASSERT_EQ (g, 0.0f);
    }
    std::vector<float> h (fftSize);
    Magnitude2MinPhase (G.data(), h.data());
    for (float v : h)
        ASSERT_EQ (v, 0.0f);
}

TEST (ModelFit, TargetFillsNarrowDipsAndCapsTheBoost)
{
    // Reference power 4 everywhere over an output of power 1 (level match: G = 2) with one
    // feature each. The dip floor is 1/100 of the strongest output bin within 4 bins; the cap
    // 45 dB over the level match of 80 Hz - 10 kHz, which the feature itself moves a little.
    constexpr float capped = -1.0f;
    const struct
    {
        const char* name;
        int first, last;    // bins whose output power is set
        float power;
        int probe;          // bin to look at
        float expected;     // G there, bounded
    } cases[] = {
        { "a one-bin dip is filled to -20 dB of its neighbours", 1000, 1000, 1e-6f, 1000, 2.0f * 10.0f },
        { "an 8-bin dip is filled: its middle is 4 bins from the edge", 1000, 1007, 1e-6f, 1003, 20.0f },
        { "a 9-bin dip is resolved: its middle keeps the full boost", 1000, 1008, 1e-3f, 1004, 2.0f * std::sqrt (1e3f) },
        { "a wide dip 40 dB down keeps its boost (below the cap)", 1000, 1100, 1e-4f, 1050, 200.0f },
        { "a wide dip 60 dB down is capped", 1000, 1100, 1e-6f, 1050, capped },
        { "a wide empty stretch is capped too", 1000, 1100, 0.0f, 1050, capped },
        { "a dip below 80 Hz is capped against the level above it", 2, 12, 0.0f, 7, capped },
        { "a bump is matched, not bounded", 1000, 1100, 100.0f, 1050, 0.2f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> reference (spectrumSize, 4.0f), smoothed (spectrumSize, 1.0f), G (fftSize), bare (fftSize);
        std::fill (smoothed.begin() + c.first, smoothed.begin() + c.last + 1, c.power);
        targetMagnitude (reference.data(), smoothed.data(), G.data());
        targetMagnitude (reference.data(), smoothed.data(), bare.data(), false);

        double output = 0.0;
        for (int k = 15; k <= 1858; ++k)   // 80.7 Hz .. 10003 Hz
            output += smoothed[(size_t) k];
        const float cap = (float) (std::sqrt (4.0 * 1844.0 / output) * std::pow (10.0, 45.0 / 20.0));
        const float expected = c.expected == capped ? cap : c.expected;
        if (c.expected == capped)
            EXPECT_GT (bare[(size_t) c.probe], 1.1f * cap);
        EXPECT_NEAR (G[(size_t) c.probe], expected, 1e-4f * expected);
        EXPECT_EQ (G[(size_t) (fftSize - 1 - c.probe)], G[(size_t) c.probe]);
        for (int k = 0; k < spectrumSize; ++k)
        {
            ASSERT_LE (G[(size_t) k], bare[(size_t) k]) << "bin " << k;   // bounds only ever lower the target
            if (k < c.first - dipReach || k > c.last + dipReach)
                ASSERT_EQ (G[(size_t) k], bare[(size_t) k]) << "bin " << k;
        }
    }
}

TEST (ModelFit, EqualiserNeverMakesTheCellLouderThanTheReferenceBy3Db)
{
    // A delayed gain as the taps, over an output with the reference's own spectrum shape: the
    // equalised output is gain^2 * outputScale times the reference's power.
    const struct { const char* name; float gain, outputScale, expectedFactor; } cases[] = {
        { "matching level: untouched", 1.0f, 1.0f, 1.0f },
        { "2 dB louder: untouched", 1.0f, 1.5849f, 1.0f },
        { "6 dB louder output: down to +3 dB", 1.0f, 3.9811f, 0.70795f },
        { "taps 20 dB too loud: down to +3 dB", 10.0f, 1.0f, 0.141254f },
        { "quieter than the reference: untouched", 0.1f, 1.0f, 1.0f },
    };
    std::vector<float> reference (spectrumSize), output (spectrumSize), h (fftSize, 0.0f);
    for (int k = 0; k < spectrumSize; ++k)
        reference[(size_t) k] = 1.0f / (1.0f + 0.01f * (float) k);
    SpectrumWork work;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (int k = 0; k < spectrumSize; ++k)
            output[(size_t) k] = c.outputScale * reference[(size_t) k];
        std::fill (h.begin(), h.end(), 0.0f);
        h[3] = c.gain;
        h[firLength] = 5.0f;    // past the equaliser's length: neither counted nor scaled
        const float factor = limitEqualisedLevel (h.data(), output.data(), reference.data(), work);
        EXPECT_NEAR (factor, c.expectedFactor, 1e-4f);
        EXPECT_FLOAT_EQ (h[3], c.gain * factor);
        EXPECT_EQ (h[firLength], 5.0f);
    }
}

TEST (ModelFit, NoTapPassesTheCeiling)
{
    // One click in 8 s through a 500 Hz low-pass as steep as the band check lets through,
    // against white noise: the cell at Distortion 0, Detail 1 asks for taps of about 1.4e5.
    std::vector<float> reference ((size_t) (3 * 44100)), click ((size_t) (8 * 44100), 0.0f);
    uint32_t seed = 3;
    for (auto& v : reference)
    {
        seed = seed * 1664525u + 1013904223u;
        v = 0.1f * (float) ((int32_t) seed) / 2147483648.0f;
    }
    click[10000] = 0.5f;
    click = testsignal::lowPassed (click, 500.0f, 3);

    auto model = std::make_unique<Quorvana>();
    ASSERT_TRUE (model->loadTrack (reference.data(), (uint32_t) reference.size(), "noise"));
    model->loadRecording (click.data(), (int) click.size());
    TrainingOptions options;
    options.threads = 2;
    ASSERT_EQ (runTrainingJob (*model, options), TrainingOutcome::trained);
    auto largestIn = [] (const ModelCell& cell)
    {
        float largest = 0.0f;
        for (float t : cell.firTaps)
            largest = std::max (largest, std::abs (t));
        return largest;
    };
    EXPECT_NEAR (largestIn (model->modelTable[0][vq::freqColumns - 1]), largestTap, largestTap * 1e-6f);
    for (const auto& row : model->modelTable)
        for (const auto& cell : row)
            EXPECT_LE (largestIn (cell), largestTap * (1.0f + 1e-6f));
    // Cells far from the ceiling keep their taps as fitted.
    EXPECT_LT (largestIn (model->modelTable[vq::driveRows - 1][0]), 0.01f * largestTap);
}

TEST (ModelFit, VectorTanhStaysWithinOneMillionthOfStdTanh)
{
    std::vector<float> x;
    for (double v = -20.0; v <= 20.0; v += 1.0e-4)
        x.push_back ((float) v);
    for (float v : { 0.0f, -0.0f, 1e-30f, -1e-38f, 0.625f, -0.625f, 0.62499994f, 9.0f, 1e30f, -1e30f, INFINITY, -INFINITY })
        x.push_back (v);
    while (x.size() % laneCount != 0)
        x.push_back (0.5f);

    double worst = 0.0, worstRelative = 0.0;
    float y[laneCount];
    for (size_t i = 0; i < x.size(); i += laneCount)
    {
        tanhLanes (x.data() + i, y);
        for (int l = 0; l < laneCount; ++l)
        {
            const double want = std::tanh ((double) x[i + (size_t) l]);
            const double error = std::abs ((double) y[l] - want);
            worst = std::max (worst, error);
            if (want != 0.0)
                worstRelative = std::max (worstRelative, error / std::abs (want));
        }
    }
    EXPECT_LT (worst, 1.0e-6);
    EXPECT_LT (worstRelative, 1.0e-6);  // small arguments keep their relative precision too
}

TEST (ModelFit, LaneKernelsAgreeBitForBit)
{
    // The run-time choice of instruction set must not change the table.
    const auto x = testsignal::guitarPhrase (0.5, 9);
    CellLanes start;
    for (int l = 0; l < laneCount; ++l)
    {
        setLane (start.highPass, l, compiled (1, 60.0f + 70.0f * (float) l));
        setLane (start.lowPass, l, compiled (0, 5000.0f + 900.0f * (float) l));
        setLane (start.postHighPass, l, compiled (1, 40.0f));
        start.drive[l] = std::pow (10.0f, (float) l * 0.3f);
    }
    const int n = (int) x.size();
    CellLanes baseline = start;
    std::vector<float> want ((size_t) (laneCount * n));
    simulateCellLanesOn (LaneIsa::baseline, baseline, x.data(), 1.7f, n, want.data(), n);

    for (auto isa : { LaneIsa::avx2, LaneIsa::avx512 })
    {
        if (! isAvailable (isa))
            continue;
        CellLanes lanes = start;
        std::vector<float> out ((size_t) (laneCount * n));
        simulateCellLanesOn (isa, lanes, x.data(), 1.7f, n, out.data(), n);
        EXPECT_EQ (out, want) << "instruction set " << (int) isa;
        EXPECT_EQ (0, std::memcmp (&lanes, &baseline, sizeof (lanes))) << "instruction set " << (int) isa;
    }

    // The chain in two steps, sample-major, in uneven pieces so the states must carry over.
    for (auto isa : { LaneIsa::baseline, LaneIsa::avx2, LaneIsa::avx512 })
    {
        if (! isAvailable (isa))
            continue;
        CellLanes lanes = start;
        std::vector<float> filtered ((size_t) (laneCount * n)), shaped ((size_t) (laneCount * n));
        for (const auto [from, to] : { std::pair { 0, 1 }, std::pair { 1, 4097 }, std::pair { 4097, n } })
        {
            preFilterLanesOn (isa, lanes, x.data() + from, 1.7f, to - from, filtered.data() + from * laneCount);
            shapeLanesOn (isa, lanes, filtered.data() + from * laneCount, to - from, shaped.data() + from * laneCount);
        }
        for (int i = 0; i < n; ++i)
            for (int l = 0; l < laneCount; ++l)
                ASSERT_EQ (shaped[(size_t) (i * laneCount + l)], want[(size_t) (l * n + i)])
                    << "instruction set " << (int) isa << ", sample " << i << ", lane " << l;
        EXPECT_EQ (0, std::memcmp (&lanes, &baseline, sizeof (lanes))) << "instruction set " << (int) isa;
    }
}

// Magnitude response of 1024 taps on the 8192-bin grid, bins 0..4095.
std::vector<float> responseOf (const float* taps)
{
    std::vector<float> x (2 * fftSize), y (2 * fftSize), m (spectrumSize);
    for (int i = 0; i < firLength; ++i)
        x[2 * (size_t) i] = taps[i];
    DSPF_sp_fftSPxSP_natural (x.data(), y.data());
    for (int k = 0; k < spectrumSize; ++k)
        m[(size_t) k] = std::hypot (y[2 * (size_t) k], y[2 * (size_t) k + 1]);
    return m;
}

class ModelFitAgainstSerial : public ::testing::TestWithParam<std::tuple<int, FitMode>> {};

TEST_P (ModelFitAgainstSerial, ParallelTableEqualsTheSerialOne)
{
    // Cell (0, 0) starts from the live state in both runs and must come out bit for bit the
    // same: that checks the lanes, the frames taken while simulating and the design steps.
    //
    // Every later cell starts from a state rebuilt over the last 8192 samples. The difference
    // from the serial state decays by e^-16 before the first analysed sample, but the float
    // 40 Hz high-pass amplifies its own rounding by some 30000 near DC (its state carries
    // about 1e-4 of rounding noise), so two runs whose states differ in any bit follow
    // different noise below 40 Hz, where the recording has almost nothing else, and the
    // minimum-phase design spreads a little of that upwards. Hence: above 200 Hz the cells'
    // responses agree within 1e-2 of their peak (up to 3e-3 seen with only four frames, less
    // further up), every tap within 10% of the largest (subsonic noise, up to 5% seen), and
    // the state left behind within 2e-3 (5e-4 seen). A misplaced sample, frame, lane or cell
    // misses by far more.
    const auto [N, fit] = GetParam();
    auto& model = sharedTestModel();
    prepareModel (model, N);
    const auto serial = serialFit (model, N, fit);

    TrainingOptions options;
    options.fit = fit;
    options.threads = 2;
    int steps = 0;
    options.onProgress = [&steps] (float) { ++steps; };
    ASSERT_TRUE (fitModelTable (model, N, 0.001f, options));
    EXPECT_EQ (steps, 512);
    EXPECT_NEAR (model.trainingProgress.load(), 0.512f, 1e-4f);

    EXPECT_EQ (0, std::memcmp (model.modelTable[0][0].firTaps, serial.taps[0].data(), sizeof (float) * firLength));
    const int from200Hz = 38;
    double worstTap = 0.0, worstResponse = 0.0;
    for (int m = 0; m < vq::driveRows; ++m)
        for (int n = 0; n < vq::freqColumns; ++n)
        {
            const auto& cell = model.modelTable[m][n];
            ASSERT_EQ (cell.driveKey, cellDrive (m));
            ASSERT_EQ (cell.freqKey, cellFrequency (n));
            const auto& want = serial.taps[(size_t) (m * vq::freqColumns + n)];
            float largest = 0.0f;
            for (float v : want)
                largest = std::max (largest, std::abs (v));
            ASSERT_GT (largest, 0.0f);
            for (int i = 0; i < firLength; ++i)
                worstTap = std::max (worstTap, (double) std::abs (cell.firTaps[i] - want[(size_t) i]) / largest);

            const auto a = responseOf (cell.firTaps), b = responseOf (want.data());
            const float peak = *std::max_element (b.begin(), b.end());
            for (int k = from200Hz; k < spectrumSize; ++k)
                worstResponse = std::max (worstResponse, (double) std::abs (a[(size_t) k] - b[(size_t) k]) / peak);
        }
    RecordProperty ("worstTapError", std::to_string (worstTap));
    RecordProperty ("worstResponseErrorAbove200Hz", std::to_string (worstResponse));
    // The refined fit's designs (wider smoothings, a transient bound taken from a second design)
    // carry that subsonic difference a little further: up to 1.3e-2 seen.
    EXPECT_LT (worstResponse, fit == FitMode::refined ? 3e-2 : 1e-2);
    EXPECT_LT (worstTap, 0.1);
    EXPECT_NEAR (model.postHighPass.s1, serial.post.s1, 2e-3f);
    EXPECT_NEAR (model.postHighPass.s2, serial.post.s2, 2e-3f);

    // The thread count changes nothing at all.
    std::vector<ModelCell> twoThreads (&model.modelTable[0][0], &model.modelTable[0][0] + 512);
    const float s1 = model.postHighPass.s1;
    prepareModel (model, N);
    options.threads = 1;
    ASSERT_TRUE (fitModelTable (model, N, 0.001f, options));
    EXPECT_EQ (0, std::memcmp (twoThreads.data(), &model.modelTable[0][0], sizeof (ModelCell) * 512));
    EXPECT_EQ (s1, model.postHighPass.s1);
}

// The shortest recording (output frames at 4096, 8192, 12288, 16384) and a ragged length.
INSTANTIATE_TEST_SUITE_P (Lengths, ModelFitAgainstSerial,
                          ::testing::Combine (::testing::Values (24576, 66150),
                                              ::testing::Values (FitMode::classic, FitMode::refined)));

TEST (ModelFit, CancellationLeavesAnEmptyTable)
{
    auto& model = sharedTestModel();
    const int N = 100000;
    prepareModel (model, N);
    TrainingOptions options;
    options.threads = 2;
    int cells = 0;
    options.onProgress = [&] (float)
    {
        if (++cells == 100)
            model.cancelTraining = true;
    };
    EXPECT_FALSE (fitModelTable (model, N, 0.001f, options));
    EXPECT_LE (cells, 100 + 2 * laneCount);  // the groups already in hand, no more
    for (auto& row : model.modelTable)
        for (auto& cell : row)
            ASSERT_TRUE (isResetCell (cell));
}
