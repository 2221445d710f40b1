#include "editor/Messages.h"

#include "analysis/band_coverage.h"
#include "engine/quorvana.h"

bool popupFor (Notice notice, Popup& popup, uint32_t detail)
{
    using namespace vq::text;
    constexpr int questionIcon = 1, warningIcon = 2;   // juce::MessageBoxIconType
    popup = {};
    switch (notice)
    {
        case Notice::trackLoaded:
            popup = { trackLoadedTitle, trackLoadedQuestion, questionIcon, true, "Clean", "Crunch", "Lead" };
            return true;
        case Notice::trackImportFailed:
            popup = { trackImportErrorTitle, trackImportError, warningIcon, false, {}, {}, {} };
            return true;
        case Notice::trainingFailed:
            popup = { trainingErrorTitle, trainingError, warningIcon, false, {}, {}, {} };
            return true;
        case Notice::trainingBandsMissing:
            popup = { trainingErrorTitle, juce::String (bandsMissingBefore) + bandList (detail) + bandsMissingAfter,
                      warningIcon, false, {}, {}, {} };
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
