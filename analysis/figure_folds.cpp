#include "analysis/figure_folds.h"

#include "analysis/pitch.h"

#include <algorithm>
#include <cmath>
#include <numeric>

FigureFolds registerFolds (const float* x, int n, int frameCount)
{
    FigureFolds folds;
    frameCount = std::max (frameCount, 0);
    folds.fold.assign ((size_t) frameCount, 0);
    const int segments = (frameCount + figureSegmentFrames - 1) / figureSegmentFrames;
    if (segments < figureFoldCount)
        return folds;

    // A few pitch readings place a segment; frame i starts at (i + 1) * 4096.
    constexpr int readingsPerSegment = 4;
    constexpr int readingHop = figureSegmentFrames / readingsPerSegment * fftHalf;
    PitchWork work;
    const auto readings = pitchTrack (x + fftHalf, std::max (0, n - fftHalf), readingHop, work);
    std::vector<float> pitch ((size_t) segments, 0.0f);   // mean log2 Hz of the voiced readings; 0: none
    std::vector<float> voiced;
    for (int s = 0; s < segments; ++s)
    {
        voiced.clear();
        const int first = readingsPerSegment * s;
        for (int r = first; r < std::min (first + readingsPerSegment, (int) readings.size()); ++r)
            if (readings[(size_t) r].hz > 0.0f)
                voiced.push_back (std::log2 (readings[(size_t) r].hz));
        if (! voiced.empty())
            pitch[(size_t) s] = std::accumulate (voiced.begin(), voiced.end(), 0.0f) / (float) voiced.size();
    }

    std::vector<int> ranked;
    for (int s = 0; s < segments; ++s)
        if (pitch[(size_t) s] != 0.0f)
            ranked.push_back (s);
    std::stable_sort (ranked.begin(), ranked.end(), [&] (int a, int b) { return pitch[(size_t) a] < pitch[(size_t) b]; });
    std::vector<int> segmentFold ((size_t) segments, -1);
    for (size_t i = 0; i < ranked.size(); ++i)
        segmentFold[(size_t) ranked[i]] = (int) (i * figureFoldCount / ranked.size());
    int turn = 0;
    for (auto& f : segmentFold)
        if (f < 0)
            f = turn++ % figureFoldCount;

    for (int i = 0; i < frameCount; ++i)
    {
        const int f = segmentFold[(size_t) (i / figureSegmentFrames)];
        folds.fold[(size_t) i] = (uint8_t) f;
        ++folds.frames[f];
    }
    folds.usable = true;
    for (int f = 0; f < figureFoldCount; ++f)
        folds.usable = folds.usable && folds.frames[f] >= figureLeastFoldFrames
                       && frameCount - folds.frames[f] >= figureLeastFoldFrames;
    return folds;
}
