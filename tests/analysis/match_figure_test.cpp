#include "analysis/match_figure.h"
#include "analysis/model_fit.h"
#include "analysis/spectrum.h"
#include "analysis/training.h"
#include "engine/PluginProcessor.h"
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
