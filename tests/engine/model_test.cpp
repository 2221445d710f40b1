#include "engine/quorvana.h"
#include "support/trained_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
float tapOf (int r, int c, int i) { return (float) (r * 100 + c) + (float) i * 1e-3f; }

// A table whose taps identify their cell.
void fillTable (Quorvana& q) { fillTrainedTable (q, tapOf); }
} // namespace

TEST (Model, GridScalesReachTheirEnds)
{
    EXPECT_NEAR (vq::driveForPosition (0.0f), 0.5f, 1e-6f);
    EXPECT_NEAR (vq::driveForPosition (1.0f), 70000.0f, 70000.0f * 1e-5f);
    EXPECT_NEAR (vq::frequencyForPosition (0.0f), 60.0f, 1e-3f);
    EXPECT_NEAR (vq::frequencyForPosition (1.0f), 1200.0f, 1e-2f);
}

TEST (Model, ScalesRoundTripBothWays)
{
    for (float v : { 0.0f, 0.13f, 0.5f, 0.87f, 1.0f })
    {
        EXPECT_NEAR (vq::positionForDrive (vq::driveForPosition (v)), v, 1e-5f) << v;
        EXPECT_NEAR (vq::positionForFrequency (vq::frequencyForPosition (v)), v, 1e-5f) << v;
        EXPECT_NEAR (vq::volumePositionForGain (vq::gainForVolumePosition (v)), v, 1e-5f) << v;
    }
    // Out of range values land on the ends instead of outside the sliders.
    EXPECT_EQ (vq::positionForDrive (1.0e9f), 1.0f);
    EXPECT_EQ (vq::positionForFrequency (1.0f), 0.0f);
    EXPECT_EQ (vq::volumePositionForGain (0.0f), 0.0f);
    EXPECT_NEAR (vq::gainForVolumePosition (0.5f), 1.0f, 1e-6f);
}

TEST (Model, SetParametersDoesNothingBeforeTraining)
{
    auto q = std::make_unique<Quorvana>();
    const auto before = q->getPublishedDesign();
    q->setModelParameters (1000.0f, 500.0f);
    const auto after = q->getPublishedDesign();
    EXPECT_EQ (q->driveGain.load(), 1.0f);
    EXPECT_EQ (after.preHighPass.frequency, before.preHighPass.frequency);
    EXPECT_EQ (after.preLowPass.b0, before.preLowPass.b0);
    EXPECT_EQ (after.firTaps[firLength - 1], 1.0f);
    // Kept, clamped, for the model to come (and for a save).
    q->setModelParameters (1000.0f, 5000.0f);
    EXPECT_EQ (q->getModelParameters(), std::make_pair (1000.0f, vq::maxDetailFrequency));
}

TEST (Model, SetParametersClampsAndInterpolatesCorners)
{
    auto q = std::make_unique<Quorvana>();
    fillTable (*q);

    struct Row { float drive, freq; int r, c; float lowPass; };
    for (const Row row : { Row { 0.1f, 10.0f, 0, 0, 19845.0f }, Row { 70000.0f, 1200.0f, 31, 15, 5000.0f } })
    {
        q->setModelParameters (row.drive, row.freq);
        const auto d = q->getPublishedDesign();
        EXPECT_EQ (d.preLowPass.frequency, row.lowPass);
        for (int i = 0; i < firFrame; ++i)
            EXPECT_EQ (d.firTaps[i], 0.0f);
        for (int i = firFrame; i < firLength; i += 101)
            EXPECT_NEAR (d.firTaps[i], tapOf (row.r, row.c, i), 0.02f) << i;
    }
}

TEST (Model, SetParametersNeverReachesPastTheKeys)
{
    // Keys that rise but bunch at the bottom of both scales: the last two keys of each are
    // a hair apart, far below the top settings, which stay on the last cell instead of
    // extrapolating a million times its step.
    auto q = std::make_unique<Quorvana>();
    fillTable (*q);
    for (int c = 1; c < vq::freqColumns; ++c)
        q->modelTable[0][c].freqKey = 60.0f + 0.001f * (float) c;
    for (int r = 1; r < vq::driveRows; ++r)
        q->modelTable[r][0].driveKey = 0.5f + 0.001f * (float) r;
    q->setModelParameters (70000.0f, 1200.0f);
    const auto d = q->getPublishedDesign();
    for (int i = firFrame; i < firLength; i += 101)
        EXPECT_NEAR (d.firTaps[i], tapOf (vq::driveRows - 1, vq::freqColumns - 1, i), 0.02f) << i;
}

TEST (Model, SetParametersBlendsFourCells)
{
    auto q = std::make_unique<Quorvana>();
    fillTable (*q);
    // Halfway between rows 3 and 4 and columns 5 and 6, in the table's own units.
    const float d = 0.5f * (q->modelTable[3][0].driveKey + q->modelTable[4][0].driveKey);
    const float f = 0.5f * (q->modelTable[0][5].freqKey + q->modelTable[0][6].freqKey);
    q->setModelParameters (d, f);
    const auto design = q->getPublishedDesign();
    const float expected = 0.25f * (tapOf (3, 5, 500) + tapOf (3, 6, 500) + tapOf (4, 5, 500) + tapOf (4, 6, 500));
    EXPECT_NEAR (design.firTaps[500], expected, 1e-3f);
    EXPECT_FLOAT_EQ (design.driveGain, d);
    EXPECT_FLOAT_EQ (design.preHighPass.frequency, f);
    EXPECT_FLOAT_EQ (q->driveGain.load(), d);
}

TEST (Model, LowPassFollowsDrive)
{
    auto q = std::make_unique<Quorvana>();
    fillTable (*q);
    struct Row { float drive, lowPass; };
    for (const Row row : { Row { 400.0f, 19845.0f }, Row { 800.0f, 10000.0f }, Row { 1600.0f, 5000.0f } })
    {
        q->setModelParameters (row.drive, 100.0f);
        EXPECT_FLOAT_EQ (q->getPublishedDesign().preLowPass.frequency, row.lowPass) << row.drive;
    }
}

TEST (Model, ResetEmptiesTableButKeepsChain)
{
    auto q = std::make_unique<Quorvana>();
    fillTable (*q);
    q->setModelParameters (100.0f, 200.0f);
    q->inputTrim = 3.0f;
    q->trackTrim = 2.0f;
    q->modelEnabled = 0;
    q->resetModel();
    EXPECT_EQ (q->modelTable[7][3].driveKey, 0.0f);
    EXPECT_EQ (q->modelTable[7][3].freqKey, 20.0f);
    EXPECT_EQ (q->modelTable[7][3].firTaps[1000], 0.0f);
    EXPECT_EQ (q->inputTrim.load(), 1.0f);
    EXPECT_EQ (q->trackTrim.load(), 1.0f);
    EXPECT_EQ (q->modelEnabled.load(), 1);
    EXPECT_EQ (q->modelReady.load(), 1);
    EXPECT_FLOAT_EQ (q->driveGain.load(), 100.0f);
}

TEST (Model, LoadTrackAcceptsLongEnoughTracks)
{
    auto q = std::make_unique<Quorvana>();
    std::vector<float> s (16384, 0.0f);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = std::sin ((float) i * 0.01f) * 0.8f;

    q->isPlaying = 1;
    q->playPosition = 77;
    EXPECT_TRUE (q->loadTrack (s.data(), 16384, "long enough"));
    EXPECT_EQ (q->trackLength.load(), 16384);
    EXPECT_EQ (q->regionStart.load(), 0);
    EXPECT_EQ (q->regionEnd.load(), 16384);
    EXPECT_EQ (q->isPlaying.load(), 0);
    EXPECT_EQ (q->playPosition.load(), 0);
    EXPECT_EQ (q->trackBusy.load(), 0);
    char name[48];
    q->getTrackName (name, 48);
    EXPECT_STREQ (name, "long enough");

    float peak = 0.0f;
    for (int i = 0; i < 16384; ++i)
        peak = std::max (peak, std::abs (q->track[i]));
    EXPECT_FLOAT_EQ (peak, 0.25f);
}

TEST (Model, RefusedTrackChangesNothing)
{
    auto q = std::make_unique<Quorvana>();
    std::vector<float> good (20000, 0.5f);
    ASSERT_TRUE (q->loadTrack (good.data(), (uint32_t) good.size(), "kept"));
    q->regionStart = 100;
    q->regionEnd = 900;
    q->playPosition = 500;
    q->isPlaying = 1;

    std::vector<float> silent (20000, 0.0f), shortOne (16383, 0.3f), broken (20000, 0.3f);
    broken[12345] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> infinite (20000, 0.3f);
    infinite[3] = std::numeric_limits<float>::infinity();

    struct Row { const std::vector<float>* samples; uint32_t count; const char* label; };
    const Row rows[] = {
        { &silent, 20000, "silent" }, { &shortOne, 16383, "too short" }, { &broken, 20000, "NaN" },
        { &infinite, 20000, "infinite" }, { &good, 0, "empty" },
    };
    for (const auto& r : rows)
    {
        EXPECT_FALSE (q->loadTrack (r.samples->data(), r.count, "new")) << r.label;
        EXPECT_EQ (q->trackLength.load(), 20000) << r.label;
        EXPECT_EQ (q->regionStart.load(), 100) << r.label;
        EXPECT_EQ (q->regionEnd.load(), 900) << r.label;
        EXPECT_EQ (q->playPosition.load(), 500) << r.label;
        EXPECT_EQ (q->isPlaying.load(), 1) << r.label;
        EXPECT_EQ (q->track[100], 0.25f) << r.label;
        char name[48];
        q->getTrackName (name, 48);
        EXPECT_STREQ (name, "kept") << r.label;
    }
}

TEST (Model, LongTrackIsCutAndScaledByWholePeakAndLongNameCut)
{
    auto q = std::make_unique<Quorvana>();
    std::vector<float> s (40000000, 0.1f);
    s.back() = 1.0f; // beyond the capacity, still sets the scale
    const std::string name (60, 'x');
    ASSERT_TRUE (q->loadTrack (s.data(), (uint32_t) s.size(), name.c_str()));
    EXPECT_EQ (q->trackLength.load(), vq::trackCapacity);
    EXPECT_FLOAT_EQ (q->track[vq::trackCapacity - 1], 0.025f);
    char stored[48];
    q->getTrackName (stored, 48);
    EXPECT_EQ (std::string (stored), std::string (47, 'x'));
}

TEST (Model, TransportRulesNeedATrackThatIsNotBeingReplaced)
{
    auto q = std::make_unique<Quorvana>();
    EXPECT_FALSE (q->togglePlayback());   // no track
    EXPECT_EQ (q->isPlaying.load(), 0);

    std::vector<float> t (100000, 0.25f);
    ASSERT_TRUE (q->loadTrack (t.data(), (uint32_t) t.size(), "t"));
    q->trackBusy = 1;
    EXPECT_FALSE (q->togglePlayback());
    q->trackBusy = 0;
    EXPECT_TRUE (q->togglePlayback());
    EXPECT_FALSE (q->togglePlayback());

    q->toggleLoop();
    EXPECT_EQ (q->loopPlayback.load(), 1);
    q->toggleModel();
    EXPECT_EQ (q->modelEnabled.load(), 0);
}

TEST (Model, RegionIsOrderedInsideTheTrackAndKeepsThePositionInside)
{
    auto q = std::make_unique<Quorvana>();
    q->setRegion (10, 20);   // no track: nothing to select
    EXPECT_EQ (q->regionStart.load(), 0);

    std::vector<float> t (100000, 0.25f);
    ASSERT_TRUE (q->loadTrack (t.data(), (uint32_t) t.size(), "t"));
    const struct { int start, end, expectStart, expectEnd; const char* name; } cases[] = {
        { 1000, 5000, 1000, 5000, "in order" },
        { 5000, 1000, 1000, 5000, "handles dragged past each other" },
        { 3000, 3000, 3000, 3001, "empty becomes one sample" },
        { -50, 200000, 0, 100000, "clamped to the track" },
        { 100000, 100000, 99999, 100000, "at the very end" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        q->setRegion (c.start, c.end);
        EXPECT_EQ (q->regionStart.load(), c.expectStart);
        EXPECT_EQ (q->regionEnd.load(), c.expectEnd);
        EXPECT_LT (q->regionStart.load(), q->regionEnd.load());
    }

    q->setRegionFraction (0.5f, 0.25f);
    EXPECT_EQ (q->regionStart.load(), 25000);
    EXPECT_EQ (q->regionEnd.load(), 50000);

    // The play position follows the region and seeks stay inside it.
    q->playPosition = 10;
    q->setRegion (20000, 60000);
    EXPECT_EQ (q->playPosition.load(), 20000);
    q->playPosition = 90000;
    q->setRegion (20000, 60000);
    EXPECT_EQ (q->playPosition.load(), 60000);
    q->seek (0.1f);
    EXPECT_EQ (q->playPosition.load(), 20000);
    q->seek (0.45f);
    EXPECT_EQ (q->playPosition.load(), 45000);
    q->rewind();
    EXPECT_EQ (q->playPosition.load(), 20000);

    // Seeking to the track's very end stops playback and returns to its start.
    q->setRegion (0, 100000);
    ASSERT_TRUE (q->togglePlayback());
    q->seek (1.0f);
    EXPECT_EQ (q->isPlaying.load(), 0);
    EXPECT_EQ (q->playPosition.load(), 0);
}

TEST (Model, RecordingStartsEmptyAndAnOfflineRecordingIsReadyToTrain)
{
    auto q = std::make_unique<Quorvana>();
    q->isPlaying = 1;
    q->recordedSamples = 777;
    q->startRecording();
    EXPECT_EQ (q->isPlaying.load(), 0);
    EXPECT_EQ (q->recordedSamples.load(), 0);
    EXPECT_EQ (q->isRecording.load(), 1);
    EXPECT_FALSE (q->recordingIsFull());
    q->recordedSamples = vq::recordingCapacity + vq::frameSize;
    EXPECT_TRUE (q->recordingIsFull());

    const std::vector<float> take (30000, 0.1f);
    q->isRecording = 0;
    q->loadRecording (take.data(), (int) take.size());
    EXPECT_EQ (q->recordedSamples.load(), 30000);
    EXPECT_EQ (q->isRecording.load(), 1);
    EXPECT_EQ (q->recording[29999], 0.1f);
}

TEST (Model, TracksBelowTheSmallestNormalFloatAreRefused)
{
    auto q = std::make_unique<Quorvana>();
    std::vector<float> quiet (50000);
    for (size_t i = 0; i < quiet.size(); ++i)
        quiet[i] = 1.0e-40f * std::sin (0.01f * (float) i);   // subnormal
    EXPECT_FALSE (q->loadTrack (quiet.data(), (uint32_t) quiet.size(), "quiet"));
    EXPECT_EQ (q->trackLength.load(), 0);
    for (auto& v : quiet)
        v *= 1.0e10f;   // now normal, if tiny
    ASSERT_TRUE (q->loadTrack (quiet.data(), (uint32_t) quiet.size(), "tiny"));
    for (int i = 0; i < q->trackLength.load(); ++i)
        ASSERT_TRUE (std::isfinite (q->track[i]));
}
