#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The export's save dialog, on the message thread: native, starting in "<cwd>\amps\", "*.vivod",
// warning before overwriting. Returns at once; onChosen runs when the user confirms.
void chooseExportFileWithDialog (std::function<void (const juce::File&)> onChosen);

// The warning alert for a failed write, shown asynchronously.
void showExportFailureAlert();
