#include "tools/match/MatchReport.h"

#include "tools/match/MatchOptions.h"

#include <cstdio>

namespace
{
// Rounded for people: two decimals are more than the figure means.
double rounded (double v, double step = 0.01)
{
    return std::round (v / step) * step;
}

juce::var figureVar (const MatchFigure& f)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("worstBandDb", rounded (f.worstDb));
    o->setProperty ("worstBand", matchBandName (f.worstBand));
    o->setProperty ("rmsDb", rounded (f.rmsDb));
    return o;
}
} // namespace

MatchSummary summariseMatch (const MatchMap& map, FitMode fit, double trainingSeconds, float drive, float frequency,
                             const MatchMap* newPlayingMap)
{
    MatchSummary s;
    s.fit = fit;
    s.trainingSeconds = trainingSeconds;
    s.drive = drive;
    s.frequency = frequency;
    s.distortion = vq::positionForDrive (drive);
    s.detail = vq::positionForFrequency (frequency);
    matchDeviationsAt (map, drive, frequency, s.deviationsDb);
    s.figure = figureOf (s.deviationsDb);
    s.map = &map;
    if (newPlayingMap != nullptr && newPlayingMap->ready)
    {
        s.newPlayingMap = newPlayingMap;
        matchDeviationsAt (*newPlayingMap, drive, frequency, s.newPlayingDeviationsDb);
        s.newPlaying = figureOf (s.newPlayingDeviationsDb);
    }
    s.best = bestCellFigure (s.newPlayingMap != nullptr ? *s.newPlayingMap : map, s.bestRow, s.bestColumn);
    return s;
}

std::string matchLine (const MatchSummary& s)
{
    char figures[160];
    if (s.newPlayingMap != nullptr)
        std::snprintf (figures, sizeof (figures), "worst band %.1f dB (%s), RMS %.1f dB on new playing; in sample %.1f dB (%s), RMS %.1f dB",
                       s.newPlaying.worstDb, matchBandName (s.newPlaying.worstBand), s.newPlaying.rmsDb, s.figure.worstDb,
                       matchBandName (s.figure.worstBand), s.figure.rmsDb);
    else
        std::snprintf (figures, sizeof (figures), "worst band %.1f dB (%s), RMS %.1f dB in sample", s.figure.worstDb,
                       matchBandName (s.figure.worstBand), s.figure.rmsDb);
    char line[320];
    std::snprintf (line, sizeof (line), "Match: %s; at Distortion %.2f, Detail %.2f; best cell %.1f dB at %.2f/%.2f", figures,
                   s.distortion, s.detail, s.best.worstDb, s.bestRow / (float) (vq::driveRows - 1),
                   s.bestColumn / (float) (vq::freqColumns - 1));
    return line;
}

namespace
{
// A figure with the deviation of every band.
juce::var matchVar (const MatchFigure& figure, const float* deviationsDb)
{
    auto match = figureVar (figure);
    juce::Array<juce::var> bands;
    for (int b = 0; b < matchBandCount; ++b)
    {
        auto* band = new juce::DynamicObject();
        band->setProperty ("band", matchBandName (b));
        band->setProperty ("centreHz", rounded (matchBandCentre (b), 0.1));
        band->setProperty ("deviationDb", rounded (deviationsDb[b]));
        bands.add (band);
    }
    match.getDynamicObject()->setProperty ("bands", bands);
    return match;
}

// Every cell's worst band and RMS, rows from Distortion 0 to 1, each from Detail 0 to 1.
juce::var cellsVar (const MatchMap& map)
{
    juce::Array<juce::var> worst, rms;
    for (int m = 0; m < vq::driveRows; ++m)
    {
        juce::Array<juce::var> w, r;
        for (int n = 0; n < vq::freqColumns; ++n)
        {
            const auto f = figureOf (map.deviationDb[m][n]);
            w.add (rounded (f.worstDb));
            r.add (rounded (f.rmsDb));
        }
        worst.add (w);
        rms.add (r);
    }
    auto* cells = new juce::DynamicObject();
    cells->setProperty ("worstBandDb", worst);
    cells->setProperty ("rmsDb", rms);
    return cells;
}
} // namespace

juce::String matchReportJson (const MatchSummary& s)
{
    auto* root = new juce::DynamicObject();
    root->setProperty ("fit", fitNames[(int) s.fit]);
    root->setProperty ("trainingSeconds", rounded (s.trainingSeconds, 0.001));
    root->setProperty ("distortion", rounded (s.distortion, 0.0001));
    root->setProperty ("detail", rounded (s.detail, 0.0001));
    root->setProperty ("drive", s.drive);
    root->setProperty ("preHighPassHz", rounded (s.frequency));

    // "match" is the figure in sample, "matchOnNewPlaying" the estimate on playing the fit never saw.
    root->setProperty ("match", matchVar (s.figure, s.deviationsDb));
    if (s.newPlayingMap != nullptr)
        root->setProperty ("matchOnNewPlaying", matchVar (s.newPlaying, s.newPlayingDeviationsDb));

    auto best = figureVar (s.best);
    best.getDynamicObject()->setProperty ("distortion", rounded (s.bestRow / (double) (vq::driveRows - 1), 0.0001));
    best.getDynamicObject()->setProperty ("detail", rounded (s.bestColumn / (double) (vq::freqColumns - 1), 0.0001));
    best.getDynamicObject()->setProperty ("figure", s.newPlayingMap != nullptr ? "newPlaying" : "inSample");
    root->setProperty ("bestCell", best);

    if (s.map != nullptr)
        root->setProperty ("cells", cellsVar (*s.map));
    if (s.newPlayingMap != nullptr)
        root->setProperty ("cellsOnNewPlaying", cellsVar (*s.newPlayingMap));
    return juce::JSON::toString (juce::var (root), false, 6) + "\n";
}
