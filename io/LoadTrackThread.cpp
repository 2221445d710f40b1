#include "io/LoadTrackThread.h"

#include "io/TrackImport.h"

#include "engine/thread_priority.h"

LoadTrackThread::LoadTrackThread()
    : juce::Thread ("LoadTrackThread")
{
    formatManager.registerBasicFormats();
}

LoadTrackThread::~LoadTrackThread()
{
    // Every read of the import fails once this is asked, so the wait is one read long.
    stopThread (4000);
}

void LoadTrackThread::run()
{
    vq::lowerCurrentThreadPriority();
    Quorvana* target = model.load();
    TrackFileInfo source { trackFile, trackFile.getSize(), trackFile.getLastModificationTime().toMilliseconds() };
    ImportDetail detail;
    const auto result = importTrackFile (formatManager, trackFile, target, [this] { return threadShouldExit(); }, &detail, channel);
    if (target == nullptr)
        return;
    if (result == ImportResult::loaded)
    {
        source.channel = detail.channel;
        source.automatic = detail.stereo && (channel == vq::ChannelChoice::automatic || channelWasAutomatic);
        source.stereo = detail.stereo;
        setLoadedTrack (source);
        if (restoring || rechannel)
        {
            // loadTrack selected the whole track; the session had its own region.
            if (restoreLength == 0 || target->trackLength.load() == restoreLength)
                target->setRegion (restoreRegionStart, restoreRegionEnd);
            return;
        }
    }
    if (rechannel)
    {
        if (result == ImportResult::failed)
            postImportResult (target->notices, result, detail);
        return;
    }
    if (restoring && ! located)
    {
        if (result != ImportResult::stopped)
            target->notices.post (Notice::referenceMissing);
        return;
    }
    // A run asked to stop stays silent, unless the track already went in: then the category
    // question belongs to it.
    if (result == ImportResult::loaded || ! threadShouldExit())
        postImportResult (target->notices, result, detail);
}

TrackFileInfo LoadTrackThread::loadedTrack() const
{
    std::lock_guard<std::mutex> l (infoLock);
    return loaded;
}

void LoadTrackThread::setLoadedTrack (const TrackFileInfo& info)
{
    std::lock_guard<std::mutex> l (infoLock);
    loaded = info;
}
