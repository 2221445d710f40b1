#pragma once

#include "engine/quorvana.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <atomic>

// Imports the track the user chose, off the message thread. The editor sets trackFile and model,
// stops a run still going, then starts it. A stopped run shows nothing and leaves the model alone.
class LoadTrackThread : public juce::Thread
{
public:
    LoadTrackThread();
    ~LoadTrackThread() override;

    void run() override;

    juce::File trackFile;
    juce::AudioFormatManager formatManager;
    std::atomic<Quorvana*> model { nullptr };

    JUCE_DECLARE_NON_COPYABLE (LoadTrackThread)
};
