// The standalone application: JUCE's own window and settings, with the two first-start choices
// a guitarist needs. The player's own choices in the settings are kept from then on.
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
// The smallest buffer the device offers from 128 samples up: at 48 kHz the default 512 each way
// puts more than 20 ms between string and ear, and players feel a lag from about 10 ms.
int shortBufferFor (juce::AudioIODevice& device)
{
    int best = 0;
    for (const int size : device.getAvailableBufferSizes())
        if (size >= 128 && (best == 0 || size < best))
            best = size;
    return best;
}

class QuorvanaStandaloneApp : public juce::JUCEApplication
{
public:
    QuorvanaStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        auto* settings = appProperties.getUserSettings();
        const bool firstStart = ! settings->containsKey ("audioSetup");
        // The wrapper mutes the input against a feedback loop from a microphone near the
        // speakers; a guitar cannot make one, and a muted input records a silent take.
        if (! settings->containsKey ("shouldMuteInput"))
            settings->setValue ("shouldMuteInput", false);

        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId), settings, false);

        if (firstStart)
        {
            auto& devices = mainWindow->pluginHolder->deviceManager;
            if (auto* device = devices.getCurrentAudioDevice())
                if (const int size = shortBufferFor (*device); size > 0 && size != device->getCurrentBufferSizeSamples())
                {
                    auto setup = devices.getAudioDeviceSetup();
                    setup.bufferSize = size;
                    devices.setAudioDeviceSetup (setup, true);
                }
        }
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};
} // namespace

JUCE_CREATE_APPLICATION_DEFINE (QuorvanaStandaloneApp)
