#pragma once

#include "analysis/match_figure.h"
#include "analysis/training_options.h"

#include <juce_core/juce_core.h>

#include <string>

// What the tool tells about a trained model's match: the figure at the chosen setting with its
// band deviations, in sample (on the recording the fit was chosen on) and, where the training
// measured it, on new playing; the best cell of the table, and how the training went.
struct MatchSummary
{
    FitMode fit = FitMode::refined;
    double trainingSeconds = 0.0;
    float distortion = 0.0f, detail = 0.0f;   // slider positions of the chosen setting
    float drive = 1.0f, frequency = 60.0f;
    float deviationsDb[matchBandCount] {};
    MatchFigure figure;
    float newPlayingDeviationsDb[matchBandCount] {};
    MatchFigure newPlaying;
    MatchFigure best;   // by the figure on new playing where there is one
    int bestRow = 0, bestColumn = 0;
    const MatchMap* map = nullptr;
    const MatchMap* newPlayingMap = nullptr;   // null: the model has no figure on new playing
};

MatchSummary summariseMatch (const MatchMap& map, FitMode fit, double trainingSeconds, float drive, float frequency,
                             const MatchMap* newPlayingMap = nullptr);

// "Match: worst band 2.3 dB (250 Hz), RMS 0.9 dB on new playing; in sample 1.1 dB (160 Hz), RMS 0.4 dB;
// at Distortion 0.70, Detail 0.50; best cell 1.6 dB at 0.61/0.40", or without a figure on new playing
// "Match: worst band 1.1 dB (160 Hz), RMS 0.4 dB in sample; at Distortion 0.70, ...".
std::string matchLine (const MatchSummary& summary);

// The summary as JSON, with every cell's worst band and RMS as 32 rows of 16, in sample and on
// new playing.
juce::String matchReportJson (const MatchSummary& summary);
