#pragma once

#include "analysis/guitar_share.h"
#include "analysis/training_options.h"

#include <juce_core/juce_core.h>

constexpr int maxRenderBlock = 8192;

// The --category names, indexed by DistortionCategory.
inline constexpr const char* categoryNames[] = { "clean", "crunch", "lead" };

// The --fit names, indexed by FitMode.
inline constexpr const char* fitNames[] = { "classic", "refined", "tone" };

// What the offline matching tool was asked to do.
struct MatchOptions
{
    juce::File reference;
    juce::File playing;
    juce::File exportFile;
    juce::File renderFile;
    juce::File dumpFile;
    juce::File modelFile;       // a saved model to use instead of training
    juce::File saveModelFile;   // where to save the model as the plug-in saves its state
    juce::File reportFile;      // --report: the match figures as JSON
    juce::File plotFile;        // --plot: the spectra and the band deviations as a PNG
    bool hasChannel = false;
    vq::ChannelChoice channel = vq::ChannelChoice::automatic;   // --channel: the reference's signal
    bool hasRegion = false;
    double regionStart = 0.0;   // seconds
    double regionEnd = 0.0;
    bool regionAuto = false;    // --region auto[:SECONDS]: the stretch where the guitar is most exposed
    double autoSeconds = 20.0;
    int category = 0;           // a DistortionCategory; the engine starts at clean
    bool hasDistortion = false;
    float distortion = 0.0f;    // slider position 0..1
    bool hasDetail = false;
    float detail = 0.0f;
    bool dry = false;
    bool noLimit = false;       // render without the output's safety limiter
    int blockSize = 512;        // device block of --render
    int threads = 0;            // 0: one per core
    FitMode fit = FitMode::tone;
    bool help = false;
    bool version = false;
};

// Parses the arguments after the program name. On a mistake returns false with a one-line
// reason in error. Relative paths are taken from the current working directory.
bool parseMatchOptions (const juce::StringArray& args, MatchOptions& options, juce::String& error);

juce::String matchUsage (const juce::String& programName);

// What --version prints: the program, its version and its licence.
juce::String matchVersion (const juce::String& programName);
