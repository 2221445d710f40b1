// What the window tells the player besides popups: the status area's next step and the
// tooltips' levels.
#include "editor/Guidance.h"
#include "editor/Messages.h"
#include "widgets/StatusLine.h"
#include "widgets/standardColors.h"

#include <gtest/gtest.h>

namespace
{
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

StatusInputs withTrack()
{
    StatusInputs s;
    s.hasTrack = true;
    return s;
}
} // namespace

TEST (Guidance, StatusSaysWhatToDoNextInEveryState)
{
    auto state = [] (auto change)
    {
        StatusInputs s = withTrack();
        change (s);
        return s;
    };
    const struct
    {
        const char* name;
        StatusInputs state;
        const char* line;
        const char* hint;
    } cases[] = {
        { "first start", StatusInputs {}, "Load a reference track", "Open one with the waveform button above" },
        { "importing the first track", state ([] (StatusInputs& s) { s.hasTrack = false; s.importing = true; }),
          "Loading the track...", "Read and converted in the background" },
        { "importing over a track", state ([] (StatusInputs& s) { s.importing = true; s.modelReady = true; }),
          "Loading the track...", "Read and converted in the background" },
        { "track, no model", withTrack(), "Choose a region and record", "Drag the handles, then Start Recording" },
        { "recording just started", state ([] (StatusInputs& s) { s.recording = true; }), "0:00 \xc2\xb7 2:00 left",
          "Recording your playing, up to 2:00; Stop Recording ends it and trains the model" },
        { "recording 42.4 s", state ([] (StatusInputs& s) { s.recording = true; s.recordedSamples = 1869840; }),
          "0:42 \xc2\xb7 1:18 left", nullptr },
        { "recording full", state ([] (StatusInputs& s) { s.recording = true; s.recordedSamples = 5292000; }),
          "2:00 \xc2\xb7 0:00 left", nullptr },
        { "recording over a model", state ([] (StatusInputs& s) { s.recording = true; s.modelReady = true; s.recordedSamples = 441000; }),
          "0:10 \xc2\xb7 1:50 left", nullptr },
        { "recording, no device", state ([] (StatusInputs& s) { s.recording = true; s.silence = InputSilence::noAudio; }),
          "No audio is coming in", "No audio device is running: choose one in Options > Audio/MIDI Settings" },
        { "recording a muted input", state ([] (StatusInputs& s) { s.recording = true; s.silence = InputSilence::muted; }),
          "Silent: input muted or wrong channel?", "Nothing reaches the input: is it muted (Options > Audio/MIDI Settings), or is the guitar on another input?" },
        { "recording a noise floor", state ([] (StatusInputs& s) { s.recording = true; s.silence = InputSilence::noise; }),
          "Only noise: wrong channel or volume?", "Is the guitar on another input channel, or is its volume down?" },
        { "not recording: silence is no warning", state ([] (StatusInputs& s) { s.silence = InputSilence::muted; }),
          "Choose a region and record", nullptr },
        { "training begins", state ([] (StatusInputs& s) { s.training = true; }), "Training Model.. 0%",
          "The model is being fitted to your recording; Cancel Training stops it" },
        { "training 44.6 %", state ([] (StatusInputs& s) { s.training = true; s.trainingProgress = 0.446f; }), "Training Model.. 45%", nullptr },
        { "training past the end", state ([] (StatusInputs& s) { s.training = true; s.trainingProgress = 1.02f; }), "Training Model.. 100%", nullptr },
        { "model ready", state ([] (StatusInputs& s) { s.modelReady = true; }), "Model ready: play through it",
          "Shape it with Distortion and Detail" },
        { "model off", state ([] (StatusInputs& s) { s.modelReady = true; s.modelEnabled = false; }),
          "Model off: you hear your dry input", "The power button turns it back on" },
        { "just exported", state ([] (StatusInputs& s) { s.modelReady = true; s.exportedFile = "tone.vivod"; s.exportedFolder = "~/Music"; }),
          "Saved tone.vivod", "In ~/Music; the model is ready: play through it" },
        { "exported, then recording again", state ([] (StatusInputs& s) { s.modelReady = true; s.exportedFile = "tone.vivod"; s.recording = true; }),
          "0:00 \xc2\xb7 2:00 left", nullptr },
        // A restored model whose reference is missing: the model first, the file second.
        { "a restored model, its reference missing", state ([] (StatusInputs& s) { s.hasTrack = false; s.modelReady = true; s.missingReference = "Riff.wav"; }),
          "Model ready: play through it", "Reference missing: Riff.wav" },
        { "the same, switched off", state ([] (StatusInputs& s) { s.hasTrack = false; s.modelReady = true; s.modelEnabled = false; s.missingReference = "Riff.wav"; }),
          "Model off: you hear your dry input", "Reference missing: Riff.wav" },
        { "a tone over another track, its reference missing", state ([] (StatusInputs& s) { s.modelReady = true; s.missingReference = "Riff.wav"; }),
          "Model ready: play through it", "Reference missing: Riff.wav" },
        { "no model, the reference missing", state ([] (StatusInputs& s) { s.hasTrack = false; s.missingReference = "Riff.wav"; }),
          "Reference missing: Riff.wav", "Load it again with the waveform button above" },
        { "the missing reference located and importing", state ([] (StatusInputs& s) { s.hasTrack = false; s.importing = true; s.modelReady = true; s.missingReference = "Riff.wav"; }),
          "Loading the track...", nullptr },
        { "exported with the reference missing", state ([] (StatusInputs& s) { s.hasTrack = false; s.modelReady = true; s.missingReference = "Riff.wav"; s.exportedFile = "tone.vivod"; s.exportedFolder = "~"; }),
          "Saved tone.vivod", "In ~; the model is ready: play through it" },
        { "a model without any reference", state ([] (StatusInputs& s) { s.hasTrack = false; s.modelReady = true; }),
          "Load a reference track", nullptr },
        // The region's notes, the take's drift from them, and what the take covered.
        { "the region's notes read", state ([] (StatusInputs& s) { s.regionNotes = "mostly E4 to A5: lead lines high on the neck"; }),
          "Choose a region and record", "The region is mostly E4 to A5: lead lines high on the neck" },
        { "recording below the region", state ([] (StatusInputs& s) { s.recording = true; s.drift = RegisterDrift::below; }),
          "Well below the reference: play higher",
          "You are playing well below the reference: play its part, or higher up the neck, for a closer match" },
        { "recording above the region", state ([] (StatusInputs& s) { s.recording = true; s.drift = RegisterDrift::above; s.modelReady = true; }),
          "Well above the reference: play lower",
          "You are playing well above the reference: play its part, or lower down the neck, for a closer match" },
        { "recording near the region", state ([] (StatusInputs& s) { s.recording = true; s.drift = RegisterDrift::near; s.recordedSamples = 441000; }),
          "0:10 \xc2\xb7 1:50 left", nullptr },
        { "a silent input says so before any drift", state ([] (StatusInputs& s) { s.recording = true; s.drift = RegisterDrift::below; s.silence = InputSilence::muted; }),
          "Silent: input muted or wrong channel?", nullptr },
        { "a drift left from the take is no warning once it stops", state ([] (StatusInputs& s) { s.drift = RegisterDrift::below; }),
          "Choose a region and record", nullptr },
        { "trained: what the take covered", state ([] (StatusInputs& s) { s.modelReady = true; s.regionNotes = "mostly E4 to A5: lead lines high on the neck";
                                                                          s.coverage = "the take covers 330 Hz to 440 Hz of the reference's notes; above that the match is a guess"; }),
          "Model ready: play through it", "The take covers 330 Hz to 440 Hz of the reference's notes; above that the match is a guess" },
        { "trained, model off", state ([] (StatusInputs& s) { s.modelReady = true; s.modelEnabled = false; s.coverage = "the take covers ..."; }),
          "Model off: you hear your dry input", "The power button turns it back on" },
        { "trained, just exported", state ([] (StatusInputs& s) { s.modelReady = true; s.coverage = "the take covers ..."; s.exportedFile = "tone.vivod"; s.exportedFolder = "~"; }),
          "Saved tone.vivod", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto text = statusTextFor (c.state);
        EXPECT_EQ (text.line, utf8 (c.line));
        if (c.hint != nullptr)
            EXPECT_EQ (text.hint, utf8 (c.hint));
        EXPECT_TRUE (text.hint.isNotEmpty());
    }
}

// Words that do not fit are squeezed by the window's text drawing until they are hard to read:
// the idle lines fit the status area (259 pixels), the recording and training lines the status
// strip's box (261 pixels, less its padding and frame), at their fonts.
TEST (Guidance, StatusWordsFitWhereTheyAreShown)
{
    const struct { const char* name; StatusInputs state; bool inStrip; } cases[] = {
        { "first start", {}, false },
        { "importing", [] { StatusInputs s; s.importing = true; return s; }(), false },
        { "track", withTrack(), false },
        { "model ready", [] { auto s = withTrack(); s.modelReady = true; return s; }(), false },
        { "model off", [] { auto s = withTrack(); s.modelReady = true; s.modelEnabled = false; return s; }(), false },
        { "exported", [] { auto s = withTrack(); s.modelReady = true; s.exportedFile = "My amp model of the solo tone.vivod";
                           s.exportedFolder = "~/Music/Tones for the summer tour/Second set"; return s; }(), false },
        { "recording", [] { auto s = withTrack(); s.recording = true; s.recordedSamples = 1000000; return s; }(), true },
        { "recording, no device", [] { auto s = withTrack(); s.recording = true; s.silence = InputSilence::noAudio; return s; }(), true },
        { "recording, muted", [] { auto s = withTrack(); s.recording = true; s.silence = InputSilence::muted; return s; }(), true },
        { "recording, noise", [] { auto s = withTrack(); s.recording = true; s.silence = InputSilence::noise; return s; }(), true },
        { "training", [] { auto s = withTrack(); s.training = true; s.trainingProgress = 1.0f; return s; }(), true },
        { "reference missing", [] { StatusInputs s; s.modelReady = true; s.missingReference = "Solo for the second set, take 3.flac"; return s; }(), false },
        { "reference missing, no model", [] { StatusInputs s; s.missingReference = "Riff.wav"; return s; }(), false },
        { "the region's notes, the longest phrase", [] { auto s = withTrack(); s.regionNotes = registerText ({ 82.4f, 110.0f, 147.0f }); return s; }(), false },
        { "the region's notes, sharps", [] { auto s = withTrack(); s.regionNotes = registerText ({ 370.0f, 600.0f, 932.0f }); return s; }(), false },
        { "recording below", [] { auto s = withTrack(); s.recording = true; s.drift = RegisterDrift::below; return s; }(), true },
        { "recording above", [] { auto s = withTrack(); s.recording = true; s.drift = RegisterDrift::above; return s; }(), true },
        { "coverage, the longest", [] { auto s = withTrack(); s.modelReady = true;
                                        s.coverage = coverageText ({ 330.0f, 500.0f, 1760.0f }, { 440.0f, 500.0f, 1000.0f }); return s; }(), false },
        { "coverage, nothing shared", [] { auto s = withTrack(); s.modelReady = true;
                                           s.coverage = coverageText ({ 330.0f, 500.0f, 1760.0f }, { 82.0f, 110.0f, 220.0f }); return s; }(), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto text = statusTextFor (c.state);
        if (c.inStrip)
        {
            EXPECT_LE (standardColors::textWidth (standardColors::font (14.0f), text.line), 261.0f - 4.0f - 20.0f);
            continue;
        }
        // A long file name may be squeezed; the words around it must not be.
        auto line = c.state.exportedFile.isNotEmpty() ? text.line.replace (c.state.exportedFile, "tone.vivod") : text.line;
        line = c.state.missingReference.isNotEmpty() ? line.replace (c.state.missingReference, "Riff.wav") : line;
        EXPECT_LE (standardColors::textWidth (standardColors::font (15.0f), line), 259.0f);
        auto hint = c.state.exportedFolder.isNotEmpty() ? text.hint.replace (c.state.exportedFolder, "~/Music") : text.hint;
        hint = c.state.missingReference.isNotEmpty() ? hint.replace (c.state.missingReference, "Riff.wav") : hint;
        // A hint may wrap to a second line, no more.
        EXPECT_LE (StatusLine::hintLines (hint, 259), 2) << hint;
    }
}

TEST (Guidance, VolumeTooltipsSayTheirLevelInDb)
{
    const struct { float gain; const char* level; } cases[] = {
        { 1.0f, "0.0 dB" }, { 0.999f, "0.0 dB" }, { 0.70795f, "-3.0 dB" }, { 1.18850f, "+1.5 dB" },
        { 0.25119f, "-12.0 dB" }, { 3.98107f, "+12.0 dB" }, { 100.0f, "+12.0 dB" }, { 0.0f, "-12.0 dB" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gain);
        EXPECT_EQ (vq::tip::trackVolume (c.gain), "Track volume: " + juce::String (c.level) + " (-12 to +12 dB; + and - step 0.6 dB)");
        EXPECT_TRUE (vq::tip::modelVolume (c.gain).startsWith ("Model volume: " + juce::String (c.level) + " (-12 to +12 dB"));
    }
    EXPECT_TRUE (juce::String (vq::tip::inputMeter).contains ("-60 dBFS (bottom) to 0 dBFS (top)"));
    EXPECT_TRUE (juce::String (vq::tip::outputMeter).contains ("-60 dBFS (bottom) to 0 dBFS (top)"));
}
