#include "io/ModelExport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

juce::File modelFileFor (const juce::File& chosen)
{
    return chosen.withFileExtension (".vivod");
}

bool writeModelFile (const juce::File& chosen, const vivod::Bytes& bytes)
{
    if (chosen == juce::File())
        return false;
    // replaceWithData goes through a temporary file, so a failed write leaves no partial file.
    return modelFileFor (chosen).replaceWithData (bytes.data(), bytes.size());
}

void chooseExportFileWithDialog (std::function<void (const juce::File&)> onChosen)
{
    const juce::File start (juce::File::getCurrentWorkingDirectory().getFullPathName() + "\\amps\\");
    auto chooser = std::make_shared<juce::FileChooser> (vq::exportDialogTitle, start, "*.vivod", true);
    const int flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                    | juce::FileBrowserComponent::warnAboutOverwriting;

    // The callback holds the chooser alive until the user has answered.
    chooser->launchAsync (flags, [chooser, onChosen = std::move (onChosen)] (const juce::FileChooser& fc)
    {
        const juce::File result = fc.getResult();
        if (result != juce::File())
            onChosen (result);
    });
}

void showExportFailureAlert()
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (vq::exportErrorTitle)
                                      .withMessage (vq::exportErrorText)
                                      .withButton ("OK"),
                                  nullptr);
}

void exportModel (const Quorvana& model, const ExportFileChooser& choose, const ExportFailureReport& reportFailure)
{
    auto bytes = std::make_shared<const vivod::Bytes> (vivod::build (model));
    choose ([bytes, reportFailure] (const juce::File& chosen)
    {
        if (! writeModelFile (chosen, *bytes) && reportFailure)
            reportFailure();
    });
}

void exportModel (const Quorvana& model)
{
    exportModel (model, chooseExportFileWithDialog, showExportFailureAlert);
}
