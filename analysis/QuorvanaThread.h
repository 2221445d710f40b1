#pragma once

#include <juce_core/juce_core.h>

class Quorvana;

// Background thread of the record button: each start runs one job of runTrainingJob (start a
// recording, or stop it and train) on the model set before the start.
class QuorvanaThread : public juce::Thread
{
public:
    QuorvanaThread() : juce::Thread ("QuorvanaThread") {}

    void run() override;

    Quorvana* model = nullptr;
};
