#include "engine/quorvana.h"
#include "engine/track_overview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

// A known signal gives known peaks: a spike of known size in each bin, over a quieter signal
// of both signs, with counts that divide into the bins evenly, unevenly and not at all.
TEST (TrackOverview, EachBinHoldsTheLargestMagnitudeOfItsShare)
{
    const struct { int count, bins; } cases[] = { { 10240, 1024 }, { 1500, 1024 }, { 39690000 / 1000, 7 }, { 10, 16 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.count) + " samples in " + std::to_string (c.bins) + " bins");
        std::vector<float> x ((size_t) c.count);
        for (int i = 0; i < c.count; ++i)
            x[(size_t) i] = (i % 2 ? -0.01f : 0.01f) * (float) (i % 7);   // at most 0.06
        // Bin b's share starts at b * count / bins: its spike sits at the start (even b) or
        // at the end (odd b) of the share, negative every third bin.
        std::vector<float> expected ((size_t) c.bins);
        for (int b = 0; b < c.bins; ++b)
        {
            const int first = (int) ((int64_t) b * c.count / c.bins);
            const int last = std::max (first, (int) ((int64_t) (b + 1) * c.count / c.bins) - 1);
            const float spike = 0.1f + 0.8f * (float) b / (float) c.bins;
            x[(size_t) (b % 2 ? last : first)] = b % 3 ? spike : -spike;
            expected[(size_t) b] = spike;
        }
        if (c.count < c.bins)   // shares of one sample each, some of them the same sample
            for (int b = 0; b < c.bins; ++b)
                expected[(size_t) b] = std::abs (x[(size_t) ((int64_t) b * c.count / c.bins)]);

        std::vector<float> peaks ((size_t) c.bins, -1.0f);
        vq::peakEnvelope (x.data(), c.count, peaks.data(), c.bins);
        for (int b = 0; b < c.bins; ++b)
            ASSERT_EQ (peaks[(size_t) b], expected[(size_t) b]) << "bin " << b;
    }

    std::vector<float> peaks (4, -1.0f);
    vq::peakEnvelope (nullptr, 0, peaks.data(), 4);
    EXPECT_EQ (peaks, std::vector<float> (4, 0.0f));
}

// The model keeps the overview of the track it holds, relative to the track's peak; a refused
// track leaves it as it was.
TEST (TrackOverview, LoadTrackKeepsTheOverviewOfItsTrack)
{
    auto q = std::make_unique<Quorvana>();
    std::vector<float> overview (vq::overviewBins, -1.0f);
    q->getTrackOverview (overview.data());
    EXPECT_EQ (overview, std::vector<float> (vq::overviewBins, 0.0f));
    EXPECT_EQ (q->trackSerial.load(), 0u);

    // A 0.6 tone over the first quarter, 0.15 after it.
    std::vector<float> x (102400);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (i < x.size() / 4 ? 0.6f : 0.15f) * std::sin (0.3f * (float) i);
    ASSERT_TRUE (q->loadTrack (x.data(), (uint32_t) x.size(), "quarter"));
    EXPECT_EQ (q->trackSerial.load(), 1u);
    q->getTrackOverview (overview.data());
    for (int b = 0; b < vq::overviewBins; ++b)
        ASSERT_NEAR (overview[(size_t) b], b < vq::overviewBins / 4 ? 1.0f : 0.25f, 0.01f) << b;

    std::vector<float> silent (50000, 0.0f);
    EXPECT_FALSE (q->loadTrack (silent.data(), (uint32_t) silent.size(), "silent"));
    EXPECT_EQ (q->trackSerial.load(), 1u);
    std::vector<float> again (vq::overviewBins);
    q->getTrackOverview (again.data());
    EXPECT_EQ (again, overview);
}
