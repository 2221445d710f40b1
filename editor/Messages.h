#pragma once

#include "analysis/note_range.h"
#include "editor/PopupSlots.h"
#include "analysis/band_sources.h"
#include "engine/notices.h"
#include "io/ToneLibrary.h"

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
inline constexpr const char* silentTakeTitle = "Silent take";
inline constexpr const char* silentTake =
    "Nothing reached the input while you recorded: the take is silent. Check that the input is not muted "
    "(Options > Audio/MIDI Settings), that the audio device and the input channel your guitar is on are chosen "
    "there, and that the guitar's volume is up; then record again.";

inline constexpr const char* regionTooShortBefore =
    "Error in computing the Quorvana model. The selected region of the track is too short: choose a region of at least ";
inline constexpr const char* regionTooShortAfter = " seconds.";

inline constexpr const char* trackImportErrorTitle = "Track import error";
inline constexpr const char* trackUnreadable =
    "Error in importing the selected track. It is not an audio file this application can read: "
    "choose a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file.";
inline constexpr const char* trackTooShortBefore =
    "Error in importing the selected track. It is too short: a track must be at least ";
inline constexpr const char* trackTooShortAfter = " seconds long.";
inline constexpr const char* trackSilent =
    "Error in importing the selected track. It is silent: there is no sound in it to match.";
// Said of a track longer than a reference can be, e.g. "The track was cut at 15:00 (900 s): ...".
inline constexpr const char* trackCutBefore = "The track was cut at ";
inline constexpr const char* trackCutAfter = ": a reference track can be at most that long, and the rest of it was left out.";
inline constexpr const char* trackLoadedTitle = "Track Loaded!";
inline constexpr const char* trackLoadedQuestion =
    "Provide a rough estimate of the track's level of distortion for Quorvana. This is just a suggestion "
    "to help the model, but it won't restrict its range.";

// What plays with the guitar in the region, e.g. "drums and bass under the guitar: the match hears
// them as part of the tone; ...", then the bands they own.
inline constexpr const char* regionContentAfter =
    " under the guitar: the match hears them as part of the tone; for the closest match, choose a passage where the guitar plays alone";
inline constexpr const char* regionUnreadBefore = ". They own these bands more than the guitar does: ";

inline constexpr const char* stateRefusedTitle = "Session not restored";
inline constexpr const char* stateRefused =
    "The saved state could not be read: it is damaged, or it comes from a newer version. Nothing was changed.";
inline constexpr const char* referenceMissingTitle = "Reference track missing";
inline constexpr const char* referenceMissing =
    "The reference track of this session was moved or changed. The model still plays and exports; "
    "load the track again to record a new take.";

// The model's match at the sliders' setting, at the right of the status line, e.g. "Match ±1.1 dB",
// and its tooltip around the RMS, e.g. "... (RMS 0.4 dB)". The figure estimates playing the model
// was not trained on; a model from an older session (or a take too short to hold a part out) has
// only the one on its own take, which says so ("Match ±0.4 dB in sample").
inline constexpr const char* matchFigureBefore = "Match \xc2\xb1";
inline constexpr const char* matchFigureInSample = " in sample";
inline constexpr const char* matchFigureTipBefore =
    "How close the model comes to the reference at these settings on playing it was not trained on "
    "(parts of your take held out of the fit): the largest difference of a third-octave band from "
    "100 Hz to 10 kHz, overall level aside (RMS ";
inline constexpr const char* matchFigureTipInSampleBefore =
    "How close the model comes to the reference at these settings on the take it was trained on; new "
    "playing is further off. Train again on a take of a few seconds or more for a figure on new "
    "playing. The largest difference of a third-octave band from 100 Hz to 10 kHz, overall level "
    "aside (RMS ";
inline constexpr const char* matchFigureTipAfter = " dB).";

// A missing reference asks to be found: its file and folder are filled in.
inline constexpr const char* referenceMissingNamed =
    "The reference track of this session, \"{file}\" in {folder}, was moved or changed. The model still "
    "plays and exports; locate the track to record a new take. A file of the same length gets the region back.";
inline constexpr const char* locateReference = "Locate...";
inline constexpr const char* locateReferenceLater = "Later";
inline constexpr const char* locateReferenceTitle = "Locate the reference track";

// Tones: saved models with their settings, reference and region, by name.
inline constexpr const char* saveToneTitle = "Save tone";
inline constexpr const char* saveTonePrompt = "A name for the model as it plays now, with its reference and region:";
inline constexpr const char* renameToneTitle = "Rename tone";
inline constexpr const char* renameTonePrompt = "A new name for \"{name}\":";
inline constexpr const char* replaceToneTitle = "Replace tone";
inline constexpr const char* replaceToneQuestion = "A tone named \"{name}\" exists. Replace it?";
inline constexpr const char* loadToneTitle = "Load tone";
inline constexpr const char* loadToneWhileRecording = "Load \"{name}\"? The recording in progress stops, and the take is lost.";
inline constexpr const char* loadToneWhileTraining = "Load \"{name}\"? The training in progress stops.";
inline constexpr const char* deleteToneTitle = "Delete tone";
inline constexpr const char* deleteToneQuestion = "Delete \"{name}\"? Its file is removed from the tones folder.";
inline constexpr const char* toneNotLoadedTitle = "Tone not loaded";
inline constexpr const char* toneNotSavedTitle = "Tone not saved";
inline constexpr const char* toneNotImportedTitle = "Tone not imported";
inline constexpr const char* toneNotExportedTitle = "Tone not exported";
inline constexpr const char* toneNotRenamedTitle = "Tone not renamed";
inline constexpr const char* toneNotDeletedTitle = "Tone not deleted";
inline constexpr const char* importToneTitle = "Import a tone file";
inline constexpr const char* exportToneTitle = "Export a tone file";

// The notes of the region, and the take's against them: where on the neck they sit, e.g.
// "mostly E4 to A5: lead lines high on the neck".
inline constexpr const char* notesMostly = "mostly ";
inline constexpr const char* lowStringsWords = "power chords and rhythm on the low strings";
inline constexpr const char* middleOfNeckWords = "the middle of the neck";
inline constexpr const char* highLeadWords = "lead lines high on the neck";
inline constexpr const char* playingBelow =
    "you are playing well below the reference: play its part, or higher up the neck, for a closer match";
inline constexpr const char* playingAbove =
    "you are playing well above the reference: play its part, or lower down the neck, for a closer match";
// What the take covered of the reference's notes, e.g. "the take covers 110 Hz to 440 Hz of the
// reference's notes; above that the match is a guess".
inline constexpr const char* coversAll = "the take covers all of the reference's notes, {low} to {high}";
inline constexpr const char* coversPart = "the take covers {low} to {high} of the reference's notes; {side} that the match is a guess";
inline constexpr const char* coversNone = "the take shares none of the reference's notes, {low} to {high}: the match is a guess";

inline constexpr const char* exportDialogTitle = "Export .vivod file";
inline constexpr const char* exportErrorTitle = "Model export error";
inline constexpr const char* exportError = "The model file could not be written.";
} // namespace vq::text

// The popup a notice (with its detail, where it has one) is shown as; false for Notice::none.
bool popupFor (Notice notice, Popup& popup, uint32_t detail = 0);

// The words for why an import failed (the detail of Notice::trackImportFailed).
juce::String importFailureText (uint32_t reason);

// Where a longer track was cut (the detail of Notice::trackLoaded, in samples at 44.1 kHz), e.g.
// "The track was cut at 15:00 (900 s): ...".
juce::String trackCutText (uint32_t cutAt);

// Why a saved state or a tone was refused, e.g. "it was saved by a newer version".
juce::String stateRefusalText (StateError why);

// Why a tone could not be used, saved, renamed or deleted, naming its file: e.g.
// "\"Lead.vqtone\" cannot be used: the file is damaged."
juce::String toneProblemText (const ToneResult& result);

// A text with "{name}", "{file}" or "{folder}" filled in.
juce::String filledIn (const char* text, const juce::String& name, const juce::String& file = {}, const juce::String& folder = {});

// A folder as the player knows it: under the home folder as "~/...".
juce::String folderForPlayer (const juce::File& folder);

// "Match ±1.1 dB" for a worst band of 1.1 dB, and the tooltip that explains it; inSample: the
// figure on the take the model was trained on, labelled as such.
juce::String matchFigureText (float worstDb, bool inSample = false);
juce::String matchFigureTip (float rmsDb, bool inSample = false);

// Where some notes sit on the neck, e.g. "mostly E4 to A5: lead lines high on the neck"; empty
// when they are unknown.
juce::String registerText (const NoteRange& notes);
// What to do when the take drifts away from the reference's notes; empty while it does not.
juce::String driftText (RegisterDrift drift);
// Which of the reference's notes the take covered and where the match is a guess; empty when
// either side's notes are unknown.
juce::String coverageText (const NoteRange& reference, const NoteRange& take);
// A frequency as the coverage says it: "82 Hz", "440 Hz", "1.8 kHz".
juce::String frequencyText (float hz);

// A count of samples at 44.1 kHz as seconds with two decimals: 24576 gives "0.56".
juce::String secondsText (int samples);

// The region's content in words ("drums and bass under the guitar: ..."), with the bands that
// could not be read; empty for a guitar alone.
juce::String regionContentText (const RegionContent& content);

// The category an answer of the track question stores: the buttons are "Clean", "Crunch" and
// "Lead" in that order, and Escape (result 0) counts as "Lead".
int categoryForAnswer (int result) noexcept;
