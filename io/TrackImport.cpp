#include "io/TrackImport.h"

#include <cfloat>
#include <cmath>

static_assert (minImportLength >= vq::minTrackLength, "every imported track must be one the model takes");

namespace
{
ImportResult failBecause (ImportFailure reason, ImportDetail* detail)
{
    if (detail != nullptr)
        detail->why = reason;
    return ImportResult::failed;
}

SourceSignal sourceSignalFor (vq::ChannelChoice channel)
{
    switch (channel)
    {
        case vq::ChannelChoice::right: return SourceSignal::right;
        case vq::ChannelChoice::mid: return SourceSignal::mid;
        case vq::ChannelChoice::side: return SourceSignal::side;
        case vq::ChannelChoice::left:
        case vq::ChannelChoice::automatic: break;
    }
    return SourceSignal::left;
}
} // namespace

vq::ChannelChoice chooseChannel (juce::AudioFormatReader& reader, int64_t length, const StopCheck& shouldStop)
{
    if (reader.numChannels < 2 || ! readerHeaderIsSane (reader, length))
        return vq::ChannelChoice::left;
    auto* guarded = guardedInputOf (reader);
    const auto shares = vq::estimateGuitarShares (length, reader.sampleRate, [&] (int64_t from, int count, float* left, float* right)
    {
        if (shouldStop && shouldStop())
            return false;
        float* channels[2] = { left, right };
        return reader.read (channels, 2, from, count) && (guarded == nullptr || ! guarded->isCut());
    });
    return vq::pickChannel (shares);
}

ImportResult importTrackFromReader (juce::AudioFormatReader& reader, const juce::String& name,
                                    Quorvana& model, const StopCheck& shouldStop, ImportDetail* detail,
                                    vq::ChannelChoice channel)
{
    const bool stereo = reader.numChannels >= 2;
    const int64_t length = decodableLengthToKeep (reader, vq::trackCapacity, shouldStop);
    if (length < 0)
        return shouldStop && shouldStop() ? ImportResult::stopped : failBecause (ImportFailure::unreadable, detail);
    // The estimate reads a few seconds in excerpts before the decode; the decode then keeps
    // only the chosen signal, so the track costs one channel's memory, as a mono one does.
    if (! stereo)
        channel = vq::ChannelChoice::left;
    else if (channel == vq::ChannelChoice::automatic && length > 0)
        channel = chooseChannel (reader, length, shouldStop);
    if (shouldStop && shouldStop())
        return ImportResult::stopped;

    DecodedSignal signal;
    const auto status = decodeToInternalRate (reader, sourceSignalFor (channel), vq::trackCapacity, shouldStop, signal, length);
    if (status == DecodeStatus::stopped)
        return ImportResult::stopped;
    if (status != DecodeStatus::done)
        return failBecause (ImportFailure::unreadable, detail);

    // loadTrack clears the current track before it checks the new one; check first. A peak
    // below the smallest normal float would make the normalising gain overflow to infinity.
    float peak = 0.0f;
    for (int i = 0; i < signal.count; ++i)
        peak = std::max (peak, std::abs (signal.samples[(size_t) i]));
    if (signal.count < minImportLength)
        return failBecause (ImportFailure::tooShort, detail);
    // Below the smallest normal float the track's scaling would be infinite.
    if (! (peak >= FLT_MIN))
        return failBecause (ImportFailure::silent, detail);

    if (shouldStop && shouldStop())
        return ImportResult::stopped;

    if (! model.loadTrack (signal.samples.get(), (uint32_t) signal.count, name.toRawUTF8()))
        return failBecause (ImportFailure::silent, detail);   // a peak below the smallest normal float: silence in effect
    if (detail != nullptr)
    {
        detail->cutAt = signal.cut ? signal.count : 0;
        detail->stereo = stereo;
        detail->channel = channel;
    }
    return ImportResult::loaded;
}

ImportResult importTrackFile (juce::AudioFormatManager& formats, const juce::File& file,
                              Quorvana* model, const StopCheck& shouldStop, ImportDetail* detail,
                              vq::ChannelChoice channel)
{
    if (model == nullptr || file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return ImportResult::nothingToDo;

    const juce::String name = file.getFileNameWithoutExtension();
    auto reader = createRegularFileReader (formats, file, shouldStop);
    if (reader == nullptr)
        return shouldStop && shouldStop() ? ImportResult::stopped : failBecause (ImportFailure::unreadable, detail);

    return importTrackFromReader (*reader, name, *model, shouldStop, detail, channel);
}

void postImportResult (NoticeSlot& notices, ImportResult result, const ImportDetail& detail)
{
    if (result == ImportResult::failed)
        notices.post (Notice::trackImportFailed, (uint32_t) detail.why);
    else if (result == ImportResult::loaded)
        notices.post (Notice::trackLoaded, (uint32_t) detail.cutAt);
}
