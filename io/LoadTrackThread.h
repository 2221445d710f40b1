#pragma once

#include "analysis/guitar_share.h"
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
    // The signal of the file the track holds: never automatic once imported. A file saved
    // before the choice existed was read as its first channel.
    vq::ChannelChoice channel = vq::ChannelChoice::left;
    bool automatic = false;   // the estimate chose the channel rather than the player
    bool stereo = false;      // the file has more than one channel to choose from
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
    // The signal to import. A concrete one from a session keeps `channelWasAutomatic`, so the
    // window still says the estimate chose it.
    vq::ChannelChoice channel = vq::ChannelChoice::automatic;
    bool channelWasAutomatic = false;
    // The loaded track again from another signal of its file: the region stays (as a restore's
    // does) and no category question comes; a failure says why and keeps the track.
    bool rechannel = false;

    // The file of the track in the model now (empty before the first import).
    TrackFileInfo loadedTrack() const;
    void setLoadedTrack (const TrackFileInfo& info);

private:
    mutable std::mutex infoLock;
    TrackFileInfo loaded;

public:
    JUCE_DECLARE_NON_COPYABLE (LoadTrackThread)
};
