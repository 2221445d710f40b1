#include "editor/ExportDialog.h"

#include "editor/Messages.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

juce::File exportFolderIn (const juce::File& documents)
{
    if (documents != juce::File())
    {
        const auto amps = documents.getChildFile ("amps");
        if (amps.createDirectory().wasOk())
            return amps;
    }
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File defaultExportFolder()
{
    return exportFolderIn (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
}

void chooseExportFileWithDialog (std::function<void (const juce::File&)> onChosen)
{
    auto chooser = std::make_shared<juce::FileChooser> (vq::text::exportDialogTitle, defaultExportFolder(), "*.vivod", true);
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

void showExportFailureAlert (juce::Component* window)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (vq::text::exportErrorTitle)
                                      .withMessage (vq::text::exportError)
                                      .withButton ("OK")
                                      .withAssociatedComponent (window),
                                  nullptr);
}
