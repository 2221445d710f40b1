// The processor's session side: saved state, host parameters and the background work that
// belongs to the plug-in rather than to its window.
#include "engine/PluginProcessor.h"
#include "engine/saved_state.h"

#include <cmath>

void NewProjectAudioProcessor::ServiceThread::run()
{
    // Changes come in groups (a gesture, a restore, the window setting several values): after
    // one, keep looking a while so a value moved without a post is still taken.
    constexpr double lookMs = 10.0, settleMs = 250.0;
    double settleUntil = 0.0;
    while (! threadShouldExit())
    {
        const double ticked = juce::Time::getMillisecondCounterHiRes();
        owner.serviceTick();
        owner.serviceLooks.fetch_add (1, std::memory_order_relaxed);
        const bool looking = owner.hasBackgroundWork() || ticked < settleUntil;
        if (! owner.model.controlsChanged.wait (looking ? (int) lookMs : -1) || threadShouldExit())
            continue;
        const double now = juce::Time::getMillisecondCounterHiRes();
        settleUntil = now + settleMs;
        // At most one look per 10 ms while changes keep coming.
        if (now - ticked < lookMs)
            sleep ((int) std::ceil (lookMs - (now - ticked)));
    }
}

bool NewProjectAudioProcessor::hasBackgroundWork() const
{
    return loadTrackThread.isThreadRunning() || trainingThread.isThreadRunning() || hasPendingImport();
}

void NewProjectAudioProcessor::serviceTick()
{
    std::lock_guard<std::mutex> l (serviceLock);
    startPendingImport();
    syncParameters();
    updateMissingReference();
}

void NewProjectAudioProcessor::importTrack (const juce::File& file, vq::ChannelChoice channel)
{
    std::lock_guard<std::mutex> l (serviceLock);
    // An import still running is told to stop; the new one starts once it has (at the latest
    // on a later tick), so two imports never work on the model at once.
    pendingTrackFile = file;
    pendingChannel = channel;
    pendingRechannel = false;
    loadTrackThread.signalThreadShouldExit();
    startPendingImport();
    model.controlsChanged.post();   // the service looks until the import is over
}

void NewProjectAudioProcessor::chooseTrackChannel (vq::ChannelChoice channel)
{
    std::lock_guard<std::mutex> l (serviceLock);
    const auto loaded = loadTrackThread.loadedTrack();
    if (loaded.file == juce::File() || model.trackLength.load() <= 0)
        return;
    pendingTrackFile = loaded.file;
    pendingChannel = channel;
    pendingRechannel = true;
    loadTrackThread.signalThreadShouldExit();
    startPendingImport();
    model.controlsChanged.post();   // the service looks until the import is over
}

bool NewProjectAudioProcessor::hasPendingImport() const
{
    std::lock_guard<std::mutex> l (serviceLock);
    return pendingTrackFile != juce::File();
}

namespace
{
bool sameTrack (const TrackFileInfo& a, const TrackFileInfo& b)
{
    return a.file == b.file && a.size == b.size && a.modified == b.modified && a.channel == b.channel;
}
} // namespace

void NewProjectAudioProcessor::holdReference (const TrackFileInfo& track, int regionStart, int regionEnd, int length)
{
    heldTrack = track;
    heldRegionStart = regionStart;
    heldRegionEnd = regionEnd;
    heldLength = length;
    heldSerial = model.trackSerial.load();
}

bool NewProjectAudioProcessor::holdsReference() const
{
    const bool importing = loadTrackThread.isThreadRunning() || pendingTrackFile != juce::File();
    return heldTrack.file != juce::File() && (importing || model.trackSerial.load() == heldSerial);
}

void NewProjectAudioProcessor::keepReference (const TrackFileInfo& track, int regionStart, int regionEnd, int trackLength)
{
    std::lock_guard<std::mutex> l (serviceLock);
    holdReference (track, regionStart, regionEnd, trackLength);
}

void NewProjectAudioProcessor::updateMissingReference()
{
    TrackFileInfo missing;
    const bool importing = loadTrackThread.isThreadRunning() || pendingTrackFile != juce::File();
    if (holdsReference() && ! importing
        && ! (model.trackLength.load() > 0 && sameTrack (loadTrackThread.loadedTrack(), heldTrack)))
        missing = heldTrack;
    std::lock_guard<std::mutex> l (missingLock);
    missingTrack = missing;
}

TrackFileInfo NewProjectAudioProcessor::missingReference() const
{
    std::lock_guard<std::mutex> l (missingLock);
    return missingTrack;
}

void NewProjectAudioProcessor::locateReference (const juce::File& file)
{
    std::lock_guard<std::mutex> l (serviceLock);
    if (! holdsReference() || loadTrackThread.isThreadRunning() || pendingTrackFile != juce::File())
    {
        // Nothing is missing any more: an ordinary import.
        pendingTrackFile = file;
        pendingChannel = vq::ChannelChoice::automatic;
        pendingRechannel = false;
        startPendingImport();
        model.controlsChanged.post();
        return;
    }
    // The region belongs to a track of the saved length; a state saved before the length was
    // kept only knows the file's size.
    loadTrackThread.restoreLength = heldLength > 0 ? heldLength : file.getSize() == heldTrack.size ? 0 : -1;
    loadTrackThread.trackFile = file;
    loadTrackThread.model = &model;
    loadTrackThread.restoring = true;
    loadTrackThread.located = true;
    loadTrackThread.restoreRegionStart = heldRegionStart;
    loadTrackThread.restoreRegionEnd = heldRegionEnd;
    loadTrackThread.channel = heldTrack.channel;
    loadTrackThread.channelWasAutomatic = heldTrack.automatic;
    loadTrackThread.rechannel = false;
    loadTrackThread.startThread();
    updateMissingReference();
    model.controlsChanged.post();
}

void NewProjectAudioProcessor::startPendingImport()
{
    if (pendingTrackFile == juce::File() || loadTrackThread.isThreadRunning())
        return;
    // Until the new track is in, the session still names the last one (a held one stays).
    if (! holdsReference())
    {
        const int length = model.trackLength.load();
        holdReference (loadTrackThread.loadedTrack(), length > 0 ? model.regionStart.load() : 0,
                       length > 0 ? model.regionEnd.load() : 0, length);
    }
    loadTrackThread.trackFile = pendingTrackFile;
    loadTrackThread.model = &model;
    loadTrackThread.restoring = false;
    loadTrackThread.located = false;
    loadTrackThread.channel = pendingChannel;
    loadTrackThread.channelWasAutomatic = false;
    // Another signal of the same file: the same length, so the region stays where it was.
    loadTrackThread.rechannel = pendingRechannel;
    if (pendingRechannel)
    {
        loadTrackThread.restoreLength = model.trackLength.load();
        loadTrackThread.restoreRegionStart = model.regionStart.load();
        loadTrackThread.restoreRegionEnd = model.regionEnd.load();
    }
    pendingTrackFile = juce::File();
    pendingRechannel = false;
    loadTrackThread.startThread();
}

void NewProjectAudioProcessor::startTrainingJob()
{
    // A running job ignores the start; its model pointer must not change under it.
    if (trainingThread.isThreadRunning())
        return;
    model.cancelTraining = false;   // before the start, so an early cancel still counts
    trainingThread.model = &model;
    trainingThread.startThread();
    model.controlsChanged.post();   // its preset and volume reach the host as it ends
}

void NewProjectAudioProcessor::stopBackgroundWork()
{
    // Never wait for a whole training or import: ask both to stop first. From then on every read
    // of the import fails, inside the codecs too, so it ends at its next read.
    model.cancelTraining = true;
    loadTrackThread.signalThreadShouldExit();
    trainingThread.stopThread (-1);
    loadTrackThread.stopThread (-1);
    model.isRecording = 0;
}

NewProjectAudioProcessor::ControlPositions NewProjectAudioProcessor::parameterPositions() const
{
    return { distortionParameter->get(), detailParameter->get(), volumeParameter->get(), modelParameter->get() };
}

NewProjectAudioProcessor::ControlPositions NewProjectAudioProcessor::enginePositions() const
{
    const auto [drive, frequency] = model.getModelParameters();
    return { vq::positionForDrive (drive), vq::positionForFrequency (frequency),
             vq::volumePositionForGain (model.outputVolume.load()), model.modelEnabled.load() != 0 };
}

void NewProjectAudioProcessor::pushPositionsToHost (const ControlPositions& p)
{
    const std::pair<juce::RangedAudioParameter*, float> values[] = {
        { distortionParameter, p.distortion }, { detailParameter, p.detail },
        { volumeParameter, p.volume }, { modelParameter, p.model ? 1.0f : 0.0f },
    };
    for (const auto& [parameter, value] : values)
        if (parameter->getValue() != value)
            parameter->setValueNotifyingHost (value);
}

void NewProjectAudioProcessor::syncParameters()
{
    // Whichever side moved since the last tick wins: the host's automation is applied to the
    // engine, or the engine's change (the window, a training's preset, a restore) goes to the host.
    const auto fromHost = parameterPositions();
    if (fromHost != lastParameters)
    {
        const auto [keptDrive, keptFrequency] = model.getModelParameters();
        if (fromHost.distortion != lastParameters.distortion || fromHost.detail != lastParameters.detail)
        {
            const float drive = fromHost.distortion != lastParameters.distortion ? vq::driveForPosition (fromHost.distortion)
                                                                                 : keptDrive;
            const float frequency = fromHost.detail != lastParameters.detail ? vq::frequencyForPosition (fromHost.detail)
                                                                             : keptFrequency;
            model.setModelParameters (drive, frequency);
        }
        if (fromHost.volume != lastParameters.volume)
            model.outputVolume = vq::gainForVolumePosition (fromHost.volume);
        if (fromHost.model != lastParameters.model)
            model.modelEnabled = fromHost.model ? 1 : 0;
        lastParameters = fromHost;
        lastEngine = enginePositions();
        return;
    }

    const auto fromEngine = enginePositions();
    if (fromEngine != lastEngine)
    {
        pushPositionsToHost (fromEngine);
        lastEngine = fromEngine;
        lastParameters = parameterPositions();
    }
}

SavedState NewProjectAudioProcessor::captureSession()
{
    std::lock_guard<std::mutex> l (serviceLock);
    // No import starts while the lock is held, but a running one may end at any moment: whether
    // a reference is held is asked first, and the model and the loaded file are read after, so a
    // save never names the file from before an import with the region from after it, or neither.
    const bool holding = holdsReference();
    // A training works on its own copy, so the model saved here is always the last good one.
    auto state = captureState (model);
    TrackFileInfo track = loadTrackThread.loadedTrack();
    state.trackLength = model.trackLength.load();
    if (holding)
    {
        // The region as the player moves it, while the model still plays the held track.
        const bool playing = model.trackSerial.load() == heldSerial && model.trackLength.load() > 0 && sameTrack (track, heldTrack);
        if (! playing)
        {
            state.regionStart = heldRegionStart;
            state.regionEnd = heldRegionEnd;
            state.trackLength = heldLength;
        }
        track = heldTrack;
    }
    if (toneName.isNotEmpty() && model.modelSerial.load() == toneSerial)
    {
        state.toneName = toneName;
        state.toneDate = toneDate;
    }
    state.trackPath = track.file.getFullPathName();
    state.trackSize = track.size;
    state.trackModified = track.modified;
    state.trackChannel = track.channel;
    state.trackChannelAutomatic = track.automatic;
    state.windowScale = windowScale.load();
    return state;
}

void NewProjectAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData = encodeState (captureSession());
}

void NewProjectAudioProcessor::setStateInformation (const void* data, int size)
{
    SavedState state;
    if (size <= 0 || decodeState (data, (size_t) size, state) != StateError::none)
    {
        model.notices.post (Notice::stateRefused);
        return;
    }
    restoreSession (state, false);
}

void NewProjectAudioProcessor::loadTone (const SavedState& tone)
{
    restoreSession (tone, true);
}

void NewProjectAudioProcessor::setToneName (const juce::String& name, int64_t date)
{
    std::lock_guard<std::mutex> l (serviceLock);
    toneName = name;
    toneDate = date;
    toneSerial = model.modelSerial.load();
}

juce::String NewProjectAudioProcessor::currentToneName() const
{
    std::lock_guard<std::mutex> l (serviceLock);
    return model.modelSerial.load() == toneSerial ? toneName : juce::String();
}

void NewProjectAudioProcessor::restoreSession (const SavedState& state, bool isTone)
{
    std::lock_guard<std::mutex> l (serviceLock);
    // A recording or a training in progress belongs to the session being replaced.
    pendingTrackFile = juce::File();
    stopBackgroundWork();
    applyState (state, model);
    toneName = state.toneName;
    toneDate = state.toneDate;
    toneSerial = model.modelSerial.load();
    // A tone is the sound, not the window: the scale stays the player's.
    if (! isTone && state.windowScale > 0.0f)
        windowScale = state.windowScale;

    const TrackFileInfo saved { state.trackPath.isNotEmpty() && juce::File::isAbsolutePath (state.trackPath)
                                    ? juce::File (state.trackPath) : juce::File(),
                                state.trackSize, state.trackModified, state.trackChannel, state.trackChannelAutomatic };
    const bool sameAsLoaded = model.trackLength.load() > 0 && sameTrack (loadTrackThread.loadedTrack(), saved);
    heldTrack = {};
    if (sameAsLoaded)
    {
        model.setRegion (state.regionStart, state.regionEnd);
    }
    else if (saved.file != juce::File())
    {
        // Kept while its import runs and if it fails, so saving meanwhile does not forget the
        // reference or its region.
        holdReference (saved, state.regionStart, state.regionEnd, state.trackLength);
        if (saved.file.existsAsFile() && saved.file.getSize() == saved.size
            && saved.file.getLastModificationTime().toMilliseconds() == saved.modified)
        {
            loadTrackThread.trackFile = saved.file;
            loadTrackThread.model = &model;
            loadTrackThread.restoring = true;
            loadTrackThread.located = false;
            loadTrackThread.restoreLength = 0;
            loadTrackThread.restoreRegionStart = state.regionStart;
            loadTrackThread.restoreRegionEnd = state.regionEnd;
            loadTrackThread.channel = saved.channel;
            loadTrackThread.channelWasAutomatic = saved.automatic;
            loadTrackThread.rechannel = false;
            loadTrackThread.startThread();
        }
        else
        {
            model.notices.post (Notice::referenceMissing);
        }
    }
    updateMissingReference();

    // The host sees the restored values, and they are not applied back rounded to positions.
    const auto positions = enginePositions();
    pushPositionsToHost (positions);
    lastEngine = positions;
    lastParameters = parameterPositions();
    model.controlsChanged.post();   // a restore's import is looked after until it is over
}
