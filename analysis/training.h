#pragma once

#include "analysis/training_options.h"

#include <string>

class Quorvana;

enum class TrainingOutcome
{
    recordingStarted,
    trained,
    failed,       // the user has been told through the model's popups
    cancelled
};

namespace trainingText
{
inline constexpr const char* errorTitle = "Model computation error";
inline constexpr const char* trainingError =
    "Error in computing the Quorvana model. Try recording your playing at a higher volume and for more time.";
inline constexpr const char* startError = "Unknown error in starting the playing-analysis phase.";
// A recording that leaves whole octaves empty (a constant, a test tone, a bare hum, a very
// steep low-pass); bands as bandList names them, e.g. "1 kHz and 2 kHz".
inline std::string coverageError (const std::string& bands)
{
    return "Error in computing the Quorvana model. The recording has almost no sound around " + bands
           + ". Try recording your playing with the guitar's volume and tone controls turned up.";
}
} // namespace trainingText

// One job of the training thread, run on the calling thread. Without a recording in progress
// it starts one (recordedSamples = 0, then isRecording = 1). With one in progress it stops it
// and trains: reference analysis, recording check and level, the model table, then
// modelReady and the preset of distortionCategory. Failures post a warning popup; a
// cancellation (cancelTraining) ends it silently. A caller without audio thread (an offline
// tool) fills track and recording, sets recordedSamples and isRecording = 1, then calls this.
TrainingOutcome runTrainingJob (Quorvana& model, const TrainingOptions& options = {});

// The preset drive and pre-high-pass frequency of a distortion category (0 clean, 1 crunch,
// anything else lead).
void categoryPreset (int category, float& drive, float& frequency) noexcept;
