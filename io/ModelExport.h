#pragma once

#include "engine/quorvana.h"
#include "io/VivodFile.h"

#include <juce_core/juce_core.h>

#include <functional>

// The file a chosen name is saved as: its extension replaced by, or given, ".vivod".
juce::File modelFileFor (const juce::File& chosen);

// Writes the bytes to modelFileFor (chosen), replacing what is there; false if it could not.
bool writeModelFile (const juce::File& chosen, const vivod::Bytes& bytes);

// How the export learns its target: it calls this with a function to call once with the chosen
// file (or not at all when the user cancels). The window asks with a save dialog; tests and the
// offline tool name the file directly.
using ExportFileChooser = std::function<void (std::function<void (const juce::File&)> writeTo)>;
using ExportFailureReport = std::function<void()>;

// The export command: snapshots the model's file now, then writes it where `choose` says and
// calls `reportFailure` if the write fails.
void exportModel (const Quorvana& model, const ExportFileChooser& choose, const ExportFailureReport& reportFailure);
