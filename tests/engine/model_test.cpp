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
