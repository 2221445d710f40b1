#include "editor/Guidance.h"

#include "editor/Messages.h"
#include "engine/quorvana.h"
#include "engine/scales.h"
#include "widgets/TimeText.h"

#include <cmath>

namespace
{
// One row of the status table: when it applies, and its words. {elapsed}, {remaining},
// {percent} and {file} are filled in from the state.
struct StatusRow
{
    bool (*applies) (const StatusInputs&);
    const char* line;
    const char* hint;
};

// In order: the first row that applies is shown. Recording and training show their line in
// the status strip's box, where it must stay short; the hint becomes the strip's tooltip.
const StatusRow statusRows[] = {
    { [] (const StatusInputs& s) { return s.training; },
      "Training Model.. {percent}", "The model is being fitted to your recording; Cancel Training stops it" },
    { [] (const StatusInputs& s) { return s.recording && s.silence == InputSilence::noAudio; },
      "No audio is coming in", "No audio device is running: choose one in Options > Audio/MIDI Settings" },
    { [] (const StatusInputs& s) { return s.recording && s.silence == InputSilence::muted; },
      "Silent: input muted or wrong channel?", "Nothing reaches the input: is it muted (Options > Audio/MIDI Settings), or is the guitar on another input?" },
    { [] (const StatusInputs& s) { return s.recording && s.silence == InputSilence::noise; },
      "Only noise: wrong channel or volume?", "Is the guitar on another input channel, or is its volume down?" },
    // Said in the strip's box in a few words; its tooltip says why and what to play.
    { [] (const StatusInputs& s) { return s.recording && s.drift == RegisterDrift::below; },
      "Well below the reference: play higher", "{drift}" },
    { [] (const StatusInputs& s) { return s.recording && s.drift == RegisterDrift::above; },
      "Well above the reference: play lower", "{drift}" },
    { [] (const StatusInputs& s) { return s.recording; },
      "{elapsed} \xc2\xb7 {remaining} left", "Recording your playing, up to 2:00; Stop Recording ends it and trains the model" },
    { [] (const StatusInputs& s) { return s.importing; },
      "Loading the track...", "Read and converted in the background" },
    { [] (const StatusInputs& s) { return s.modelReady && s.exportedFile.isNotEmpty(); },
      "Saved {file}", "In {folder}; the model is ready: play through it" },
    // A ready model plays without its reference: that comes first, the missing file second.
    { [] (const StatusInputs& s) { return s.modelReady && s.missingReference.isNotEmpty() && ! s.modelEnabled; },
      "Model off: you hear your dry input", "Reference missing: {reference}" },
    { [] (const StatusInputs& s) { return s.modelReady && s.missingReference.isNotEmpty(); },
      "Model ready: play through it", "Reference missing: {reference}" },
    { [] (const StatusInputs& s) { return s.missingReference.isNotEmpty(); },
      "Reference missing: {reference}", "Load it again with the waveform button above" },
    { [] (const StatusInputs& s) { return ! s.hasTrack; },
      "Load a reference track", "Open one with the waveform button above" },
    { [] (const StatusInputs& s) { return s.modelReady && ! s.modelEnabled; },
      "Model off: you hear your dry input", "The power button turns it back on" },
    { [] (const StatusInputs& s) { return s.modelReady && s.coverage.isNotEmpty(); },
      "Model ready: play through it", "{coverage}" },
    { [] (const StatusInputs& s) { return s.modelReady; },
      "Model ready: play through it", "Shape it with Distortion and Detail" },
    { [] (const StatusInputs& s) { return s.regionNotes.isNotEmpty(); },
      "Choose a region and record", "The region is {notes}" },
    { [] (const StatusInputs&) { return true; },
      "Choose a region and record", "Drag the handles, then Start Recording" },
};

juce::String startOfSentence (const juce::String& words)
{
    return words.substring (0, 1).toUpperCase() + words.substring (1);
}

juce::String fillIn (const char* words, const StatusInputs& s)
{
    const int recorded = juce::jlimit (0, vq::recordingCapacity, s.recordedSamples);
    return juce::String (juce::CharPointer_UTF8 (words))
        .replace ("{elapsed}", minutesAndSeconds ((double) recorded / vq::internalRate, false))
        .replace ("{remaining}", minutesAndSeconds ((double) (vq::recordingCapacity - recorded) / vq::internalRate, false))
        .replace ("{percent}", juce::String (juce::roundToInt (juce::jlimit (0.0f, 1.0f, s.trainingProgress) * 100.0f)) + "%")
        .replace ("{file}", s.exportedFile)
        .replace ("{folder}", s.exportedFolder)
        .replace ("{reference}", s.missingReference)
        .replace ("{notes}", s.regionNotes)
        .replace ("{drift}", startOfSentence (driftText (s.drift)))
        .replace ("{coverage}", startOfSentence (s.coverage));
}

juce::String volumeTip (const char* what, float gain, const char* more)
{
    // Shown to a tenth of a dB, as the host shows the "Volume" parameter; never "-0.0".
    const float db = std::round (10.0f * 24.0f * (vq::volumePositionForGain (gain) - 0.5f)) / 10.0f;
    return juce::String (what) + ": " + (db > 0.0f ? "+" : "") + juce::String (db == 0.0f ? 0.0f : db, 1)
         + " dB (-12 to +12 dB; + and - step 0.6 dB)" + more;
}
} // namespace

StatusText statusTextFor (const StatusInputs& state)
{
    for (const auto& row : statusRows)
        if (row.applies (state))
            return { fillIn (row.line, state), fillIn (row.hint, state) };
    return {};
}

StatusText roundTripLatency (double deviceRate, int bufferSize, int pluginLatency)
{
    if (! (deviceRate > 0.0) || bufferSize <= 0)
        return {};
    const auto ms = [deviceRate] (int samples) { return juce::String (1000.0 * samples / deviceRate, 1) + " ms"; };
    return { "Latency " + ms (2 * bufferSize + pluginLatency),
             "From string to ear: input and output buffers of " + juce::String (bufferSize) + " samples ("
                 + ms (2 * bufferSize) + ") and the model's own " + ms (pluginLatency)
                 + ". Options > Audio/MIDI Settings sets the buffer; players feel a lag from about 10 ms" };
}

namespace vq::tip
{
juce::String trackVolume (float gain)
{
    return volumeTip ("Track volume", gain, "");
}

juce::String modelVolume (float gain)
{
    return volumeTip ("Model volume", gain, ". Each training sets it so the model plays as loud as your dry input");
}
} // namespace vq::tip
