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
    // The decode checks for this between chunks, so the wait is short.
    stopThread (4000);
}

void LoadTrackThread::run()
{
    vq::lowerCurrentThreadPriority();
    Quorvana* target = model.load();
    const auto result = importTrackFile (formatManager, trackFile, target, [this] { return threadShouldExit(); });
    if (target == nullptr)
        return;
    // A run asked to stop stays silent, unless the track already went in: then the category
    // question belongs to it.
    if (result == ImportResult::loaded || ! threadShouldExit())
        postImportResult (target->notices, result);
}
