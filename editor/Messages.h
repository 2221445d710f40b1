#pragma once

#include "editor/PopupSlots.h"
#include "engine/notices.h"

// Every text the user reads about what a background job or the export did. The window shows
// them as popups; the offline tool prints the same words.
namespace vq::text
{
inline constexpr const char* trainingErrorTitle = "Model computation error";
inline constexpr const char* trainingError =
    "Error in computing the Quorvana model. Try recording your playing at a higher volume and for more time.";
// Around the missing bands, e.g. "... almost no sound around 1 kHz and 2 kHz. Try ...".
inline constexpr const char* bandsMissingBefore = "Error in computing the Quorvana model. The recording has almost no sound around ";
inline constexpr const char* bandsMissingAfter = ". Try recording your playing with the guitar's volume and tone controls turned up.";
inline constexpr const char* trainingStartError = "Unknown error in starting the playing-analysis phase.";

inline constexpr const char* trackImportErrorTitle = "Track import error";
inline constexpr const char* trackImportError =
    "Error in importing the selected track. Format must be wav or mp3 and lenght must be at least 5 seconds.";
inline constexpr const char* trackLoadedTitle = "Track Loaded!";
inline constexpr const char* trackLoadedQuestion =
    "Provide a rough estimate of the track's level of distortion for Quorvana. This is just a suggestion "
    "to help the model, but it won't restrict its range.";

inline constexpr const char* stateRefusedTitle = "Session not restored";
inline constexpr const char* stateRefused =
    "The saved state could not be read: it is damaged, or it comes from a newer version. Nothing was changed.";
inline constexpr const char* referenceMissingTitle = "Reference track missing";
inline constexpr const char* referenceMissing =
    "The reference track of this session was moved or changed. The model still plays and exports; "
    "load the track again to record a new take.";

inline constexpr const char* exportDialogTitle = "Export .vivod file";
inline constexpr const char* exportErrorTitle = "Model export error";
inline constexpr const char* exportError = "The model file could not be written.";
} // namespace vq::text

// The popup a notice (with its detail, where it has one) is shown as; false for Notice::none.
bool popupFor (Notice notice, Popup& popup, uint32_t detail = 0);

// The category an answer of the track question stores: the buttons are "Clean", "Crunch" and
// "Lead" in that order, and Escape (result 0) counts as "Lead".
int categoryForAnswer (int result) noexcept;
