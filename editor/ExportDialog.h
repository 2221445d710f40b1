#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace juce { class Component; }

// The folder the export's save dialog starts in: "amps" inside `documents`, made if missing.
// When it cannot be made (no documents folder, or a file named "amps" in the way), the user's
// home folder.
juce::File exportFolderIn (const juce::File& documents);

// exportFolderIn the user's documents folder.
juce::File defaultExportFolder();

// The export's save dialog, on the message thread: native, starting in defaultExportFolder(),
// "*.vivod", warning before overwriting. Returns at once; onChosen runs when the user confirms.
void chooseExportFileWithDialog (std::function<void (const juce::File&)> onChosen);

// The warning alert for a failed write, shown asynchronously and centred on `window` (on the
// screen when it is null).
void showExportFailureAlert (juce::Component* window);
