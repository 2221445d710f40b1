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
} // namespace

ImportResult importTrackFromReader (juce::AudioFormatReader& reader, const juce::String& name,
                                    Quorvana& model, const StopCheck& shouldStop, ImportDetail* detail)
{
    DecodedSignal signal;
    const auto status = decodeToInternalRate (reader, false, vq::trackCapacity, shouldStop, signal);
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
        detail->cutAt = signal.cut ? signal.count : 0;
    return ImportResult::loaded;
}

ImportResult importTrackFile (juce::AudioFormatManager& formats, const juce::File& file,
                              Quorvana* model, const StopCheck& shouldStop, ImportDetail* detail)
{
    if (model == nullptr || file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return ImportResult::nothingToDo;

    const juce::String name = file.getFileNameWithoutExtension();
    auto reader = createRegularFileReader (formats, file, shouldStop);
    if (reader == nullptr)
        return shouldStop && shouldStop() ? ImportResult::stopped : failBecause (ImportFailure::unreadable, detail);

    return importTrackFromReader (*reader, name, *model, shouldStop, detail);
}

void postImportResult (NoticeSlot& notices, ImportResult result, const ImportDetail& detail)
{
    if (result == ImportResult::failed)
        notices.post (Notice::trackImportFailed, (uint32_t) detail.why);
    else if (result == ImportResult::loaded)
        notices.post (Notice::trackLoaded, (uint32_t) detail.cutAt);
}
