#pragma once

#include "analysis/training_options.h"

#include <string>

class Quorvana;

enum class TrainingOutcome
{
    recordingStarted,
    trained,
    failed,       // the model's notices say which failure it was
    cancelled
};

// One job of the training thread, run on the calling thread. Without a recording in progress
// it starts one (recordedSamples = 0, then isRecording = 1). With one in progress it stops it
// and trains: reference analysis, recording check and level, the model table, then
// modelReady and the preset of distortionCategory. Failures post Notice::trainingFailed (or
// trainingNotStarted when no recording could begin, trainingRegionTooShort when the reference
// region is shorter than minTrainingLength); a cancellation (cancelTraining) ends it
// silently. A caller without audio thread (an offline tool) loads the track, hands over the
// recording with loadRecording, then calls this.
TrainingOutcome runTrainingJob (Quorvana& model, const TrainingOptions& options = {});

// The preset drive and pre-high-pass frequency of a DistortionCategory (an unknown value counts
// as lead).
void categoryPreset (int category, float& drive, float& frequency) noexcept;
