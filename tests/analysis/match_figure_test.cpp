#include "analysis/figure_folds.h"
#include "analysis/match_figure.h"
#include "analysis/model_fit.h"
#include "analysis/spectrum.h"
#include "analysis/training.h"
#include "engine/PluginProcessor.h"
#include "engine/offline_render.h"
#include "engine/rate_conversion.h"
#include "band_match.h"
#include "guitar_signal.h"
#include "live_render.h"
#include "model_fixture.h"
#include "support/trained_table.h"
#include "test_recordings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

TEST (MatchFigure, BandsOfKnownSpectra)
{
    // A reference with a falling spectrum; outputs that differ from it by a known law.
    std::vector<float> reference (spectrumSize);
    for (int k = 0; k < spectrumSize; ++k)
        reference[(size_t) k] = 1.0f / (1.0f + (float) k * 0.01f);
    const double third = 10.0 * std::log10 (std::pow (2.0, 1.0 / 3.0));   // a +3 dB/octave tilt, per band

    const struct
    {
        const char* name;
        float (*gain) (int bin);        // output power / reference power
        double worst, rms, tolerance;   // expected figure
    } cases[] = {
        { "same spectrum 10 dB louder", [] (int) { return 10.0f; }, 0.0, 0.0, 1e-4 },
        { "rising 3 dB per octave", [] (int k) { return (float) k; }, 10.0 * third, third * std::sqrt (770.0 / 21.0), 0.05 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> output (spectrumSize);
        for (int k = 0; k < spectrumSize; ++k)
            output[(size_t) k] = reference[(size_t) k] * c.gain (k);
        float d[matchBandCount];
        matchDeviations (output.data(), nullptr, reference.data(), d);
        const auto f = figureOf (d);
        EXPECT_NEAR (f.worstDb, c.worst, c.tolerance);
        EXPECT_NEAR (f.rmsDb, c.rms, c.tolerance);
        if (c.worst > 0.0)
        {
            // One band per third octave: the tilt steps by the same amount from band to band.
            for (int b = 1; b < matchBandCount; ++b)
                EXPECT_NEAR (d[b] - d[b - 1], third, 0.05) << matchBandName (b);
            EXPECT_TRUE (f.worstBand == 0 || f.worstBand == matchBandCount - 1);
        }
    }

    // The same through a response: 6 dB more in the bins of the 1 kHz band (its edges, 890.9 and
    // 1122.5 Hz, fall within 1% of a bin of the edges of bins 166 and 208) moves that band alone.
    std::vector<float> response (spectrumSize, 1.0f);
    for (int k = 166; k <= 208; ++k)
        response[(size_t) k] = 4.0f;
    float d[matchBandCount];
    matchDeviations (reference.data(), response.data(), reference.data(), d);
    EXPECT_NEAR (d[10] - d[9], 6.02, 0.02);
    EXPECT_NEAR (d[11] - d[9], 0.0, 0.02);
    EXPECT_EQ (figureOf (d).worstBand, 10);
    EXPECT_STREQ (matchBandName (10), "1 kHz");

    // A band the reference leaves silent stays finite.
    std::vector<float> silent (reference);
    std::fill (silent.begin(), silent.begin() + 40, 0.0f);
    matchDeviations (reference.data(), nullptr, silent.data(), d);
    for (float v : d)
        EXPECT_TRUE (std::isfinite (v));
}

TEST (MatchFigure, InterpolatesBetweenCellsLikeTheTaps)
{
    // Every cell's taps 200..220 hold that cell's deviations: the published taps there are then
    // what the figure at the same setting must be.
    auto cellValue = [] (int r, int c, int b) { return std::sin ((float) (r * 13 + c * 5 + b)) * (float) (1 + b % 4); };
    auto& model = sharedTestModel();
    model.resetModel();
    fillTrainedTable (model, [&] (int r, int c, int i) { return i >= 200 && i < 200 + matchBandCount ? cellValue (r, c, i - 200) : 0.0f; });
    auto map = std::make_unique<MatchMap>();
    for (int r = 0; r < vq::driveRows; ++r)
        for (int c = 0; c < vq::freqColumns; ++c)
            for (int b = 0; b < matchBandCount; ++b)
                map->deviationDb[r][c][b] = cellValue (r, c, b);

    const struct { float drive, frequency; } settings[] = {
        { cellDrive (22), cellFrequency (7) },   // on a cell
        { 2001.06f, 268.32819f },                 // the lead preset, between four cells
        { 57.2f, 198.9f },
        { 0.1f, 20.0f },                          // below both ranges: clamped
        { 1.0e6f, 5000.0f },                      // above both
        { cellDrive (31), cellFrequency (15) },   // the last cell
    };
    for (const auto& s : settings)
    {
        SCOPED_TRACE (testing::Message() << s.drive << ", " << s.frequency);
        model.setModelParameters (s.drive, s.frequency);
        const auto design = model.getPublishedDesign();
        float d[matchBandCount];
        matchDeviationsAt (*map, s.drive, s.frequency, d);
        for (int b = 0; b < matchBandCount; ++b)
            EXPECT_NEAR (d[b], design.firTaps[200 + b], 1e-5f);
        const auto f = matchFigureAt (*map, s.drive, s.frequency);
        EXPECT_EQ (f.worstDb, figureOf (d).worstDb);
    }
    const auto atPositions = matchFigureAtPositions (*map, 0.7f, 0.5f);
    EXPECT_EQ (atPositions.rmsDb, matchFigureAt (*map, vq::driveForPosition (0.7f), vq::frequencyForPosition (0.5f)).rmsDb);
    model.resetModel();
}

// The figure of a cell, from its simulated output and taps, against a rendering of the same
// recording through the processor at that cell's own setting, measured from the audio. Single
// bands differ by more than the figure does: the live chain is oversampled and the simulation is
// not (up to 0.4 dB seen at 10 kHz), and the two measures cut the bands' edge bins differently,
// which counts below 200 Hz where a band holds a few bins of a peaky spectrum (up to 0.6 dB).
TEST (MatchFigure, AgreesWithARenderingAtTheCellsOwnSetting)
{
    const auto playing = testsignal::guitarPhrase (20.0, 41);
    // The classic fit leaves deviations of several dB: the figure must follow those as well.
    const struct { const char* name; std::vector<float> reference; FitMode fit; } materials[] = {
        { "the same phrase through the clip chain, refined", testsignal::distortedReference (playing), FitMode::refined },
        { "other notes through the clip chain, refined", testsignal::distortedReference (testsignal::guitarPhrase (30.0, 99)), FitMode::refined },
        { "other notes through the clip chain, classic", testsignal::distortedReference (testsignal::guitarPhrase (30.0, 99)), FitMode::classic },
    };
    const struct { int row, column; } cells[] = { { 22, 7 }, { 12, 6 }, { 4, 3 } };

    auto processor = std::make_unique<NewProjectAudioProcessor>();
    auto& model = processor->model;
    for (const auto& material : materials)
    {
        SCOPED_TRACE (material.name);
        ASSERT_TRUE (model.loadTrack (material.reference.data(), (uint32_t) material.reference.size(), "reference"));
        model.loadRecording (playing.data(), (int) playing.size());
        model.cancelTraining = false;
        auto map = std::make_unique<MatchMap>();
        TrainingOptions options;
        options.fit = material.fit;
        options.matchMap = map.get();
        ASSERT_EQ (runTrainingJob (model, options), TrainingOutcome::trained);
        ASSERT_TRUE (map->ready);

        for (const auto& cell : cells)
        {
            SCOPED_TRACE (testing::Message() << "cell " << cell.row << ", " << cell.column);
            model.setModelParameters (cellDrive (cell.row), cellFrequency (cell.column));
            const auto rendering = renderLive (*processor, playing);
            const auto measured = bandMatch (rendering.data(), (int) rendering.size(), model.track, model.trackLength.load());
            const auto figure = figureOf (map->deviationDb[cell.row][cell.column]);
            double worstBand = 0.0;
            int where = 0;
            for (int b = 0; b < matchBandCount; ++b)
            {
                const double apart = std::abs (measured.deviations[(size_t) b] - map->deviationDb[cell.row][cell.column][b]);
                if (apart > worstBand)
                {
                    worstBand = apart;
                    where = b;
                }
            }
            std::printf ("%s, cell %d/%d: figure %.2f / %.2f dB, rendering %.2f / %.2f dB, bands apart by %.2f dB at most (%s)\n",
                         material.name, cell.row, cell.column, figure.worstDb, figure.rmsDb, measured.worst, measured.rms, worstBand,
                         matchBandName (where));
            EXPECT_NEAR (figure.worstDb, measured.worst, 0.3);
            EXPECT_NEAR (figure.rmsDb, measured.rms, 0.3);
            EXPECT_LT (worstBand, 0.75);
        }
    }
}

namespace
{
// x (sampled at `from` Hz) at `to` Hz: windowed-sinc interpolation, 64 taps a side, flat to well
// above 10 kHz, so that a test's own resampling leaves the bands it measures as they were.
std::vector<float> resampled (const std::vector<float>& x, double from, double to)
{
    constexpr int halfWidth = 64;
    const double cutoff = 0.9 * std::min (from, to) / from;   // of the input's Nyquist
    std::vector<float> y ((size_t) ((double) x.size() * to / from));
    for (size_t n = 0; n < y.size(); ++n)
    {
        const double t = (double) n * from / to;
        const int centre = (int) t;
        double sum = 0.0;
        for (int i = centre - halfWidth + 1; i <= centre + halfWidth; ++i)
        {
            if (i < 0 || i >= (int) x.size())
                continue;
            const double u = t - i;
            const double sinc = u == 0.0 ? cutoff : std::sin (3.141592653589793 * cutoff * u) / (3.141592653589793 * u);
            const double window = 0.42 + 0.5 * std::cos (3.141592653589793 * u / halfWidth) + 0.08 * std::cos (2.0 * 3.141592653589793 * u / halfWidth);
            sum += x[(size_t) i] * sinc * window;
        }
        y[n] = (float) sum;
    }
    return y;
}

std::vector<float> longTermPower (const std::vector<float>& x)
{
    SpectrumWork work;
    std::vector<float> p (spectrumSize);
    averagePowerSpectrum (work, x.data(), 1.0f, 8192, (int) x.size() - 8192, p.data(), nullptr);
    return p;
}

// What the tool measures on a rendering: the figure's bands on the long-term spectra.
std::vector<float> measuredDeviations (const std::vector<float>& rendering, const std::vector<float>& referencePower)
{
    std::vector<float> d (matchBandCount);
    matchDeviations (longTermPower (rendering).data(), nullptr, referencePower.data(), d.data());
    return d;
}

// The device-rate converter alone, both ways, as the live path wraps the model at that rate.
std::vector<float> throughConverter (const std::vector<float>& x, double rate)
{
    auto converter = std::make_unique<RateConverter>();
    RateConverter_reset (*converter, rate);
    std::vector<float> y (x.size());
    float frame[vq::frameSize];
    constexpr int block = 512;
    for (size_t start = 0; start + block <= x.size(); start += block)
    {
        for (int frames = RateConverter_takeInput (*converter, x.data() + start, block); frames > 0; --frames)
        {
            RateConverter_readFrame (*converter, frame);
            RateConverter_writeFrame (*converter, frame);
        }
        RateConverter_giveOutput (*converter, y.data() + start, block);
    }
    return y;
}
} // namespace

// Between cells the figure is interpolated from the four cells around the setting, while the live
// chain plays the drive and pre-filters of the setting itself with interpolated taps. A rendering
// of the recording the figure was measured on, at settings between cells, must still agree with it:
// within 0.3 dB on the worst band and the RMS, 0.5 dB on any band. At a 48 kHz device rate the
// converter's own response (about -0.3 dB at 10 kHz, both ways) is taken out of the rendering.
TEST (MatchFigure, AgreesWithARenderingBetweenCells)
{
    const auto playing = testsignal::guitarPhrase (8.0, 41);
    const auto reference = testsignal::distortedReference (testsignal::guitarPhrase (12.0, 99));
    const struct { const char* name; float distortion, detail; double rate; } settings[] = {
        { "halfway between four cells", 11.5f / 31.0f, 6.5f / 15.0f, 44100.0 },
        { "low drive, bright", 3.3f / 31.0f, 1.8f / 15.0f, 44100.0 },
        // Between two rows, at a device rate the converter wraps.
        { "the crunch preset at 48 kHz", vq::positionForDrive (std::pow (10.0f, 1.7574213f)), vq::positionForFrequency (198.86722f), 48000.0 },
    };

    auto processor = std::make_unique<NewProjectAudioProcessor>();
    auto& model = processor->model;
    ASSERT_TRUE (model.loadTrack (reference.data(), (uint32_t) reference.size(), "reference"));
    model.loadRecording (playing.data(), (int) playing.size());
    model.cancelTraining = false;
    auto map = std::make_unique<MatchMap>();
    TrainingOptions options;
    options.matchMap = map.get();
    // The refined fit feeds the cells the recording itself (the tone fit may feed them its register
    // proxy, and measure the figure there), so a rendering of the recording is what the figure measured.
    options.fit = FitMode::refined;
    // Only the drive rows the settings lie between: the renderings play no other.
    options.firstRow = 3;
    options.lastRow = 13;
    for (const auto& s : settings)
        ASSERT_TRUE (s.distortion * 31.0f >= (float) options.firstRow && s.distortion * 31.0f < (float) options.lastRow) << s.name;
    ASSERT_EQ (runTrainingJob (model, options), TrainingOutcome::trained);
    const std::vector<float> referencePower (model.referenceSpectrum, model.referenceSpectrum + spectrumSize);
    model.modelEnabled = 1;

    for (const auto& s : settings)
    {
        SCOPED_TRACE (s.name);
        const float drive = vq::driveForPosition (s.distortion), frequency = vq::frequencyForPosition (s.detail);
        model.setModelParameters (drive, frequency);
        float figure[matchBandCount];
        matchDeviationsAt (*map, drive, frequency, figure);

        std::vector<float> measured;
        if (s.rate == 44100.0)
            measured = measuredDeviations (renderLive (*processor, playing), referencePower);
        else
        {
            const auto atRate = resampled (playing, 44100.0, s.rate);
            prepareForDevice (*processor, s.rate, 512);
            const auto rendering = renderMono (*processor, atRate.data(), (int) atRate.size() / 512 * 512, 512);
            measured = measuredDeviations (resampled (rendering, s.rate, 44100.0), referencePower);
            // The converter's response, and the test's own resampling, on the same playing.
            const auto converted = resampled (throughConverter (atRate, s.rate), s.rate, 44100.0);
            const auto converter = measuredDeviations (converted, longTermPower (playing));
            for (int b = 0; b < matchBandCount; ++b)
                measured[(size_t) b] -= converter[(size_t) b];
        }

        const auto want = figureOf (figure), got = figureOf (measured.data());
        double apart = 0.0;
        int where = 0;
        for (int b = 0; b < matchBandCount; ++b)
            if (const double a = std::abs (measured[(size_t) b] - figure[b]); a > apart)
                apart = a, where = b;
        std::printf ("%s: figure %.2f / %.2f dB, rendering %.2f / %.2f dB, bands apart by %.2f dB at most (%s)\n", s.name,
                     want.worstDb, want.rmsDb, got.worstDb, got.rmsDb, apart, matchBandName (where));
        EXPECT_NEAR (want.worstDb, got.worstDb, 0.3);
        EXPECT_NEAR (want.rmsDb, got.rmsDb, 0.3);
        EXPECT_LT (apart, 0.5);
    }
}

namespace
{
// Single notes from `notes` (MIDI), one every 0.25 s in a shuffled order, each left ringing.
std::vector<float> notesOf (const std::vector<int>& notes, double seconds, uint32_t seed)
{
    std::vector<float> out ((size_t) (seconds * 44100.0));
    uint32_t pick = seed;
    for (double t = 0.02; t < seconds - 0.3; t += 0.25)
    {
        pick = pick * 1664525u + 1013904223u;
        const int note = notes[(pick >> 16) % notes.size()];
        testsignal::addPluck (out, { t, 440.0 * std::pow (2.0, (note - 69) / 12.0), 0.3f, 0.9 }, seed);
    }
    return out;
}
} // namespace

// The figure on new playing against the truth: the reference's own DI played through the trained
// model, against the chain on that DI. The estimate comes from the recording alone, so it cannot be
// exact (the quality bench gives its spread over 240 pairs; here it falls 1.8 dB short on the worst
// band in both cases): it must stay near the truth, and come closer to it than the figure in
// sample, which the fit chose its designs by.
TEST (MatchFigure, OnNewPlayingTracksTheHeldOutMatch)
{
    const struct { const char* name; std::vector<float> referenceDi, recording; double worstWithin, rmsWithin; } cases[] = {
        { "another phrase in the same register", testsignal::guitarPhrase (20.0, 99), testsignal::guitarPhrase (20.0, 41), 2.0, 0.75 },
        { "a low recording of a high reference", notesOf ({ 64, 67, 69, 71, 74, 76 }, 12.0, 3), notesOf ({ 40, 43, 45, 47, 50, 52 }, 12.0, 5),
          2.5, 3.0 },
    };
    auto processor = std::make_unique<NewProjectAudioProcessor>();
    auto& model = processor->model;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto reference = testsignal::distortedReference (c.referenceDi);
        ASSERT_TRUE (model.loadTrack (reference.data(), (uint32_t) reference.size(), "reference"));
        model.loadRecording (c.recording.data(), (int) c.recording.size());
        model.cancelTraining = false;
        model.distortionCategory = 2;
        auto inSample = std::make_unique<MatchMap>(), newPlaying = std::make_unique<MatchMap>();
        TrainingOptions options;
        options.matchMap = inSample.get();
        options.newPlayingMap = newPlaying.get();
        // Only the rows around the lead preset: the rendering plays no other.
        float drive, frequency;
        categoryPreset (2, drive, frequency);
        for (int m = 1; m < vq::driveRows - 1; ++m)
            if (cellDrive (m) <= drive)
                options.firstRow = m;
        options.lastRow = options.firstRow + 1;
        ASSERT_EQ (runTrainingJob (model, options), TrainingOutcome::trained);
        ASSERT_TRUE (newPlaying->ready);
        EXPECT_EQ (newPlaying->figure, MatchFigureKind::newPlaying);

        model.modelEnabled = 1;
        const std::vector<float> referencePower (model.referenceSpectrum, model.referenceSpectrum + spectrumSize);
        const auto truth = measuredDeviations (renderLive (*processor, c.referenceDi), referencePower);
        const auto held = figureOf (truth.data());
        const auto estimate = matchFigureAt (*newPlaying, drive, frequency);
        const auto sample = matchFigureAt (*inSample, drive, frequency);
        std::printf ("%s: held out %.2f / %.2f dB, on new playing %.2f / %.2f dB, in sample %.2f / %.2f dB\n", c.name, held.worstDb,
                     held.rmsDb, estimate.worstDb, estimate.rmsDb, sample.worstDb, sample.rmsDb);
        EXPECT_NEAR (estimate.worstDb, held.worstDb, c.worstWithin);
        EXPECT_NEAR (estimate.rmsDb, held.rmsDb, c.rmsWithin);
        EXPECT_LT (std::abs (estimate.worstDb - held.worstDb), std::abs (sample.worstDb - held.worstDb));
        EXPECT_LT (std::abs (estimate.rmsDb - held.rmsDb), std::abs (sample.rmsDb - held.rmsDb));
    }
}

// The folds of the figure on new playing: segments of 8 analysis frames ranked by pitch and cut
// into thirds, low to high; a segment without a pitch goes round the folds; a recording too short
// to hold three folds has none.
TEST (MatchFigure, FoldsGroupTheRecordingByRegister)
{
    constexpr int segment = figureSegmentFrames * fftHalf;
    // Segment s spans samples 4096 + s * segment onwards, as the table fitting's frames fall.
    const struct { double hz; int fold; } segments[] = {
        { 880.0, 2 }, { 82.4, 0 }, { 220.0, 1 }, { 0.0, 0 }, { 932.3, 2 }, { 87.3, 0 },
        { 246.9, 1 }, { 987.8, 2 }, { 98.0, 0 }, { 261.6, 1 },
    };
    const int count = (int) std::size (segments);
    std::vector<float> x ((size_t) (fftHalf + count * segment + fftHalf), 0.0f);
    for (int s = 0; s < count; ++s)
        for (int i = 0; i < segment; ++i)
            x[(size_t) (fftHalf + s * segment + i)] = 0.3f * (float) std::sin (2.0 * 3.141592653589793 * segments[s].hz * i / 44100.0);
    const int frames = count * figureSegmentFrames;

    const auto folds = registerFolds (x.data(), (int) x.size(), frames);
    ASSERT_TRUE (folds.usable);
    ASSERT_EQ ((int) folds.fold.size(), frames);
    int inFold[figureFoldCount] {};
    for (int s = 0; s < count; ++s)
    {
        SCOPED_TRACE (testing::Message() << "segment " << s << ", " << segments[s].hz << " Hz");
        for (int f = s * figureSegmentFrames; f < (s + 1) * figureSegmentFrames; ++f)
            EXPECT_EQ (folds.fold[(size_t) f], segments[s].fold);
        inFold[segments[s].fold] += figureSegmentFrames;
    }
    for (int f = 0; f < figureFoldCount; ++f)
        EXPECT_EQ (folds.frames[f], inFold[f]);

    // Two segments cannot make three folds.
    EXPECT_FALSE (registerFolds (x.data(), 2 * segment + 2 * fftHalf, 2 * figureSegmentFrames).usable);
}
