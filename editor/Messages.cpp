#include "editor/Messages.h"

#include "analysis/band_coverage.h"
#include "engine/quorvana.h"
#include "io/TrackImport.h"

bool popupFor (Notice notice, Popup& popup, uint32_t detail)
{
    using namespace vq::text;
    constexpr int questionIcon = 1, warningIcon = 2;   // juce::MessageBoxIconType
    popup = {};
    switch (notice)
    {
        case Notice::trackLoaded:
            popup = { trackLoadedTitle, (detail != 0 ? trackCutText (detail) + "\n\n" : juce::String()) + trackLoadedQuestion,
                      questionIcon, true, "Clean", "Crunch", "Lead" };
            return true;
        case Notice::trackImportFailed:
            popup = { trackImportErrorTitle, importFailureText (detail), warningIcon, false, {}, {}, {} };
            return true;
        case Notice::trainingFailed:
            popup = { trainingErrorTitle, trainingError, warningIcon, false, {}, {}, {} };
            return true;
        case Notice::trainingBandsMissing:
            popup = { trainingErrorTitle, juce::String (bandsMissingBefore) + bandList (detail) + bandsMissingAfter,
                      warningIcon, false, {}, {}, {} };
            return true;
        case Notice::trainingRegionTooShort:
            popup = { trainingErrorTitle, regionTooShortBefore + secondsText (minTrainingLength) + regionTooShortAfter,
                      warningIcon, false, {}, {}, {} };
            return true;
        case Notice::trainingSilentTake:
            popup = { silentTakeTitle, silentTake, warningIcon, false, {}, {}, {} };
            return true;
        case Notice::trainingNotStarted:
            popup = { trainingErrorTitle, trainingStartError, warningIcon, false, {}, {}, {} };
            return true;
        case Notice::stateRefused:
            popup = { stateRefusedTitle, stateRefused, warningIcon, false, {}, {}, {} };
            return true;
        case Notice::referenceMissing:
            popup = { referenceMissingTitle, referenceMissing, warningIcon, false, {}, {}, {} };
            return true;
        case Notice::none:
            break;
    }
    return false;
}

juce::String importFailureText (uint32_t reason)
{
    using namespace vq::text;
    switch ((ImportFailure) reason)
    {
        case ImportFailure::tooShort: return trackTooShortBefore + secondsText (minImportLength) + trackTooShortAfter;
        case ImportFailure::silent: return trackSilent;
        case ImportFailure::unreadable: break;
    }
    return trackUnreadable;
}

juce::String trackCutText (uint32_t cutAt)
{
    const int seconds = (int) (cutAt / (uint32_t) vq::internalRate);
    return vq::text::trackCutBefore + juce::String (seconds / 60) + ":" + juce::String (seconds % 60).paddedLeft ('0', 2) + " ("
           + juce::String (seconds) + " s)" + vq::text::trackCutAfter;
}

juce::String matchFigureText (float worstDb)
{
    return juce::String::fromUTF8 (vq::text::matchFigureBefore) + juce::String (worstDb, 1) + " dB";
}

juce::String matchFigureTip (float rmsDb)
{
    return juce::String (vq::text::matchFigureTipBefore) + juce::String (rmsDb, 1) + vq::text::matchFigureTipAfter;
}

juce::String secondsText (int samples)
{
    return juce::String ((double) samples / vq::internalRate, 2);
}

int categoryForAnswer (int result) noexcept
{
    switch (result)
    {
        case 1: return (int) DistortionCategory::clean;
        case 2: return (int) DistortionCategory::crunch;
        case 0: return (int) DistortionCategory::lead;
        default: return (int) DistortionCategory::crunch;
    }
}
