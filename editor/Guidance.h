#pragma once

#include "analysis/note_range.h"

#include <juce_core/juce_core.h>

// What the window tells the player besides popups: the status area's next step, and the
// tooltips of its controls.

// What a recording has heard for the last two seconds, when it is not playing.
enum class InputSilence
{
    none,
    noAudio,   // no audio callbacks: no device runs
    muted,     // exact digital silence: a muted input or an unconnected channel
    noise      // a floor under -50 dBFS and nothing on it: another channel, or the volume down
};

// The engine's state as far as the next step depends on it.
struct StatusInputs
{
    bool importing = false;
    bool hasTrack = false;
    bool recording = false;
    int recordedSamples = 0;
    InputSilence silence = InputSilence::none;
    bool training = false;
    float trainingProgress = 0.0f;   // 0..1
    bool modelReady = false;
    bool modelEnabled = true;
    juce::String exportedFile;       // the file a recent export wrote; empty otherwise
    juce::String exportedFolder;     // and its folder, home as "~"
    juce::String missingReference;   // the file name of the session's reference when it is missing
    juce::String regionNotes;        // the region's notes in words (registerText); empty until read
    RegisterDrift drift = RegisterDrift::unknown;   // the take's notes against the region's, while recording
    juce::String coverage;           // what the model's take covered of the reference's notes (coverageText)
};

// A short line saying where the player is or what to do next, and a hint saying how.
struct StatusText
{
    juce::String line, hint;
};

// The first row of the status table whose state applies, with its times, percentage or file
// name filled in.
StatusText statusTextFor (const StatusInputs& state);

// The standalone's round trip from string to ear: the device's input and output buffers plus
// the plug-in's own delay, as "Latency 6.3 ms", and its tooltip with the parts. Empty before the
// device runs.
StatusText roundTripLatency (double deviceRate, int bufferSize, int pluginLatency);

// Every control's tooltip. The two volume groups say their level in dB, the meters their scale.
namespace vq::tip
{
inline constexpr const char* loadTrack = "Load a reference track: a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file";
inline constexpr const char* trackChannel =
    "Which part of the stereo reference is matched: Auto takes the signal holding the most guitar";
inline constexpr const char* timeline =
    "The reference track. Drag the orange handles to choose the region the model is matched to";
inline constexpr const char* position = "Play position: click or drag to move it within the region";
inline constexpr const char* rewind = "Back to the start of the region";
inline constexpr const char* play = "Play or stop the region";
inline constexpr const char* loop = "Loop the region";
inline constexpr const char* distortion =
    "Distortion: how hard the model drives its waveshaper, from Clean to Hi-gain";
inline constexpr const char* detail =
    "Detail: the low cut in front of the waveshaper, from Fuzzy (60 Hz) to Thin (1.2 kHz)";
inline constexpr const char* modelToggle = "Model on or off: compare the model with your dry input";
inline constexpr const char* record =
    "Record your playing, up to 2:00; press again to stop and train the model, or to cancel a training";
inline constexpr const char* exportModel = "Save the model as a .vivod amp-model file";
inline constexpr const char* tones =
    "Tones: save the model as it plays now under a name, with its reference and region, and load a saved one";
inline constexpr const char* spectrum =
    "Spectrum: the reference region against your live output, and where your last 5 s of playing differ";
inline constexpr const char* inputMeter =
    "Input level: peak meter from -60 dBFS (bottom) to 0 dBFS (top), green below -12 dBFS, red above -3 dBFS;"
    " aim for peaks in the light band, -18 to -6 dBFS";
inline constexpr const char* outputMeter =
    "Output level: peak meter from -60 dBFS (bottom) to 0 dBFS (top), green below -12 dBFS, red above -3 dBFS;"
    " a red light on top while the output is held under full scale";

// A volume group's tooltip with its level: "Track volume: -3.0 dB (-12 to +12 dB, ...)".
juce::String trackVolume (float gain);
juce::String modelVolume (float gain);
} // namespace vq::tip
