#include "io/TrackImport.h"

#include <cfloat>
#include <cmath>

ImportResult importTrackFromReader (juce::AudioFormatReader& reader, const juce::String& name,
                                    Quorvana& model, const StopCheck& shouldStop)
{
    DecodedSignal signal;
    const auto status = decodeToInternalRate (reader, false, vq::trackCapacity, shouldStop, signal);
    if (status == DecodeStatus::stopped)
        return ImportResult::stopped;
    if (status != DecodeStatus::done)
        return ImportResult::failed;

    // loadTrack clears the current track before it checks the new one; check first. A peak
    // below the smallest normal float would make the normalising gain overflow to infinity.
    float peak = 0.0f;
    for (int i = 0; i < signal.count; ++i)
        peak = std::max (peak, std::abs (signal.samples[(size_t) i]));
    if (signal.count < vq::minTrackLength || ! (peak >= FLT_MIN))
        return ImportResult::failed;

    if (shouldStop && shouldStop())
        return ImportResult::stopped;

    return model.loadTrack (signal.samples.get(), (uint32_t) signal.count, name.toRawUTF8())
               ? ImportResult::loaded
               : ImportResult::failed;
}

ImportResult importTrackFile (juce::AudioFormatManager& formats, const juce::File& file,
                              Quorvana* model, const StopCheck& shouldStop)
{
    if (model == nullptr || file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return ImportResult::nothingToDo;

    const juce::String name = file.getFileNameWithoutExtension();
    auto reader = createRegularFileReader (formats, file);
    if (reader == nullptr)
        return ImportResult::failed;

    return importTrackFromReader (*reader, name, *model, shouldStop);
}

void postImportResult (NoticeSlot& notices, ImportResult result)
{
    if (result == ImportResult::failed)
        notices.post (Notice::trackImportFailed);
    else if (result == ImportResult::loaded)
        notices.post (Notice::trackLoaded);
}
