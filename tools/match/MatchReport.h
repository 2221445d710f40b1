#pragma once

#include "analysis/match_figure.h"
#include "analysis/training_options.h"

#include <juce_core/juce_core.h>

#include <string>

// What the tool tells about a trained model's match: the figure at the chosen setting with its
// band deviations, the best cell of the table, and how the training went.
struct MatchSummary
{
    FitMode fit = FitMode::refined;
    double trainingSeconds = 0.0;
    float distortion = 0.0f, detail = 0.0f;   // slider positions of the chosen setting
    float drive = 1.0f, frequency = 60.0f;
    float deviationsDb[matchBandCount] {};
    MatchFigure figure;
    MatchFigure best;
    int bestRow = 0, bestColumn = 0;
    const MatchMap* map = nullptr;
};

MatchSummary summariseMatch (const MatchMap& map, FitMode fit, double trainingSeconds, float drive, float frequency);

// "Match: worst band 1.1 dB (160 Hz), RMS 0.4 dB at Distortion 0.70, Detail 0.50; best cell 0.6 dB at 0.61/0.40"
std::string matchLine (const MatchSummary& summary);

// The summary as JSON, with every cell's worst band and RMS as 32 rows of 16.
juce::String matchReportJson (const MatchSummary& summary);
