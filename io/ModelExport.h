#pragma once

#include "engine/quorvana.h"
#include "io/VivodFile.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace vq
{
inline constexpr const char* exportDialogTitle = "Export .vivod file";
inline constexpr const char* exportErrorTitle = "Model export error";
inline constexpr const char* exportErrorText = "The model file could not be written.";
} // namespace vq

// The file a chosen name is saved as: its extension replaced by, or given, ".vivod".
juce::File modelFileFor (const juce::File& chosen);

// Writes the bytes to modelFileFor (chosen), replacing what is there; false if it could not.
bool writeModelFile (const juce::File& chosen, const vivod::Bytes& bytes);

// How the export learns its target: it calls this with a function to call once with the chosen
// file (or not at all when the user cancels). The application asks with a save dialog; tests
// and the offline tool name the file directly.
using ExportFileChooser = std::function<void (std::function<void (const juce::File&)> writeTo)>;
using ExportFailureReport = std::function<void()>;

// The save dialog, on the message thread: native, starting in "<cwd>\amps\", "*.vivod",
// warning before overwriting. Returns at once; onChosen runs when the user confirms.
void chooseExportFileWithDialog (std::function<void (const juce::File&)> onChosen);

// The warning alert for a failed write, shown asynchronously.
void showExportFailureAlert();

// The export command: snapshots the model's file now, then writes it where `choose` says and
// calls `reportFailure` if the write fails.
void exportModel (const Quorvana& model, const ExportFileChooser& choose, const ExportFailureReport& reportFailure);

// The command as the export button runs it.
void exportModel (const Quorvana& model);
