#pragma once

#include "engine/quorvana.h"
#include "io/SafeFile.h"
#include "io/VivodFile.h"

#include <juce_core/juce_core.h>

#include <functional>

// The file a chosen name is saved as: the name with ".vivod" added, unless it already ends so (in
// any case). "amp.txt" becomes "amp.txt.vivod": the name the user typed is never cut.
juce::File modelFileFor (const juce::File& chosen);

// Whether a model could be saved under the chosen name: the name as given, if it exists, must be
// a regular file (so "/dev/full" never becomes "/dev/full.vivod"), and modelFileFor (chosen) must
// pass checkWriteTarget. Writes nothing.
FileWriteResult checkModelTarget (const juce::File& chosen);

// Writes the bytes to modelFileFor (chosen) with writeFileAtomically, after checkModelTarget.
FileWriteResult writeModelFile (const juce::File& chosen, const vivod::Bytes& bytes);

// How the export learns its target: it calls this with a function to call once with the chosen
// file (or not at all when the user cancels). The window asks with a save dialog; tests and the
// offline tool name the file directly.
using ExportFileChooser = std::function<void (std::function<void (const juce::File&)> writeTo)>;
using ExportFailureReport = std::function<void (const FileWriteResult& why)>;

// The export command: snapshots the model's file now, then writes it where `choose` says and
// calls `reportFailure` if the write fails. A model whose file would hold a value that is not
// finite is refused: nothing is asked or written, and it returns false.
bool exportModel (const Quorvana& model, const ExportFileChooser& choose, const ExportFailureReport& reportFailure);
