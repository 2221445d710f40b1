#pragma once

#include "engine/quorvana.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

// Where the loaded track came from, so a saved session can find it again unchanged.
struct TrackFileInfo
{
    juce::File file;
    int64_t size = 0;
    int64_t modified = 0;   // milliseconds since 1970
};

// Imports the track the user chose, off the message thread. The processor sets trackFile and
// model, stops a run still going, then starts it. A stopped run shows nothing and leaves the
// model alone.
class LoadTrackThread : public juce::Thread
{
public:
    LoadTrackThread();
    ~LoadTrackThread() override;

    void run() override;

    juce::File trackFile;
    juce::AudioFormatManager formatManager;
    std::atomic<Quorvana*> model { nullptr };

    // A session being restored: no category question, and the saved region once the track is in
    // when it has restoreLength samples (0: any length, -1: none fits). A located reference (the
    // player's choice for a missing one) that fails says why, as an import does.
    bool restoring = false;
    bool located = false;
    int restoreRegionStart = 0, restoreRegionEnd = 0, restoreLength = 0;

    // The file of the track in the model now (empty before the first import).
    TrackFileInfo loadedTrack() const;
    void setLoadedTrack (const TrackFileInfo& info);

private:
    mutable std::mutex infoLock;
    TrackFileInfo loaded;

public:
    JUCE_DECLARE_NON_COPYABLE (LoadTrackThread)
};
