// The window's tones menu, its questions and refusals; the missing reference's status and
// popup; the window's scale kept with the session. A real window, driven as a player drives it.
#include "editor/PluginEditor.h"
#include "engine/offline_render.h"
#include "support/trained_table.h"
#include "../widgets/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

juce::AlertWindow* openAlert()
{
    auto* manager = juce::ModalComponentManager::getInstance();
    for (int i = manager->getNumModalComponents(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (manager->getModalComponent (i)))
            return alert;
    return nullptr;
}

juce::File writeTrack (const juce::File& file, int samples)
{
    juce::AudioBuffer<float> b (1, samples);
    for (int i = 0; i < samples; ++i)
        b.setSample (0, i, 0.5f * std::sin (0.02f * (float) i));
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 24, {}, 0));
    w->writeFromAudioSampleBuffer (b, 0, samples);
    return file;
}

class TonesDisplay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = juce::File::createTempFile ("vq-tones-window");
        ASSERT_TRUE (dir.createDirectory());
        processor = std::make_unique<NewProjectAudioProcessor>();
        prepareForDevice (*processor, 44100.0, 512);
        open();
    }

    void TearDown() override
    {
        close();
        processor.reset();
        dir.deleteRecursively();
    }

    void open()
    {
        editor = std::make_unique<NewProjectAudioProcessorEditor> (*processor);
        editor->tonesMenu.folder = dir.getChildFile ("tones");
        driver = std::make_unique<widgettest::MouseDriver> (*editor);
        ASSERT_TRUE (driver->hasWindow()) << "these tests need an X display";
        driver->paint();
    }

    void close()
    {
        // The name dialog belongs to the window; other alerts are the framework's to delete.
        while (auto* alert = openAlert())
        {
            alert->exitModalState (0);
            if (editor == nullptr || alert != editor->tonesMenu.nameDialog())
                delete alert;
        }
        driver.reset();
        editor.reset();
    }

    // The open alert's button `text` clicked, then the alert gone.
    void answer (const juce::String& text)
    {
        ASSERT_TRUE (pumpUntil ([] { return openAlert() != nullptr; }));
        auto* alert = openAlert();
        juce::Button* button = nullptr;
        for (auto* child : alert->getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == text)
                button = b;
        ASSERT_NE (button, nullptr) << text << " in " << alert->getName();
        button->triggerClick();
        ASSERT_TRUE (pumpUntil ([alert] { return openAlert() != alert || ! alert->isCurrentlyModal(); }));
        pumpUntil ([] { return false; }, 30);
    }

    // A name typed in the open name dialog and confirmed with its first button.
    void typeName (const juce::String& name, const juce::String& button)
    {
        auto* dialog = editor->tonesMenu.nameDialog();
        ASSERT_NE (dialog, nullptr);
        ASSERT_TRUE (dialog->isCurrentlyModal());
        dialog->getTextEditor ("name")->setText (name);
        answer (button);
    }

    juce::String alertText()
    {
        auto* alert = openAlert();
        return alert != nullptr ? alert->getDescription() : juce::String();   // "title. message"
    }

    int indexOf (const juce::String& name)
    {
        const auto& tones = editor->tonesMenu.listed();
        for (size_t i = 0; i < tones.size(); ++i)
            if (tones[i].name == name)
                return (int) i;
        return -1;
    }

    void trainedModel (int seed)
    {
        fillTrainedTable (processor->model, [seed] (int r, int c, int i) { return i == firLength - 1 ? 1.0f : 1.0e-3f * (float) ((r + c + i + seed) % 7); });
        processor->model.setModelParameters (vq::driveForPosition (0.1f * (float) seed), 400.0f);
    }

    juce::File dir;
    std::unique_ptr<NewProjectAudioProcessor> processor;
    std::unique_ptr<NewProjectAudioProcessorEditor> editor;
    std::unique_ptr<widgettest::MouseDriver> driver;
};
} // namespace

TEST_F (TonesDisplay, SavedListedLoadedRenamedAndDeletedFromTheMenu)
{
    auto& menu = editor->tonesMenu;
    auto& m = processor->model;
    using Ids = TonesMenu::ItemIds;

    // No model: nothing to save yet. The button opens the menu.
    auto first = menu.buildMenu();
    juce::PopupMenu::MenuItemIterator items (first);
    ASSERT_TRUE (items.next());
    EXPECT_EQ (items.getItem().text, "Save tone...");
    EXPECT_FALSE (items.getItem().isEnabled);
    driver->clickCentre (editor->tonesButton);
    EXPECT_TRUE (pumpUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); }, 5000));

    // Three tones saved through the name dialog; the third's name is taken and replaced on asking.
    for (const auto& [name, seed] : { std::pair ("Verse", 1), std::pair ("Chorus", 2), std::pair ("Solo", 3) })
    {
        trainedModel (seed);
        menu.menuItemChosen (Ids::saveItem);
        typeName (name, "Save");
        EXPECT_EQ (processor->currentToneName(), name);
    }
    editor->repaint();
    driver->paint();
    EXPECT_EQ (editor->currentStatus().line, "Saved Solo.vqtone");
    // The pointer resting on the button reads the folder in the background while the menu lists it.
    driver->move (editor->tonesButton, { 20, 20 });
    menu.buildMenu();
    EXPECT_EQ (menu.listed().size(), 3u);
    trainedModel (4);
    menu.menuItemChosen (Ids::saveItem);
    typeName ("  verse ", "Save");
    EXPECT_TRUE (alertText().contains ("A tone named \"verse\" exists")) << alertText();
    answer ("Cancel");
    menu.saveAs ("verse");
    answer ("Replace");
    EXPECT_EQ (processor->currentToneName(), "verse");

    // A damaged file among them is listed as unusable and refused with its name and reason.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (dir.getChildFile ("tones/Solo.vqtone").loadFileAsData (bytes));
    ASSERT_TRUE (dir.getChildFile ("tones/Broken.vqtone").replaceWithData (bytes.getData(), bytes.getSize() / 2));
    auto list = menu.buildMenu();
    EXPECT_EQ (menu.listed().size(), 4u);
    juce::StringArray shown;
    for (juce::PopupMenu::MenuItemIterator it (list); it.next();)
        if (it.getItem().itemID >= Ids::loadItems && it.getItem().itemID < Ids::loadItems + Ids::itemsPerGroup)
            shown.add (it.getItem().text + (it.getItem().isTicked ? " *" : "") + " | " + it.getItem().shortcutKeyDescription.substring (0, 14));
    const auto today = juce::Time::getCurrentTime().formatted ("%d %b %Y");
    EXPECT_EQ (shown.joinIntoString ("\n"), "Broken | cannot be used\nChorus | " + today + "\nSolo | " + today + "\nverse * | " + today);
    const auto taps = m.getPublishedDesign();
    menu.menuItemChosen (Ids::loadItems + indexOf ("Broken"));
    ASSERT_TRUE (pumpUntil ([] { return openAlert() != nullptr; }));
    EXPECT_EQ (alertText(), "Tone not loaded. \"Broken.vqtone\" cannot be used: the file is cut short or unreadable.");
    answer ("OK");
    EXPECT_EQ (std::memcmp (m.getPublishedDesign().firTaps, taps.firTaps, sizeof (taps.firTaps)), 0);

    // A click loads one; while recording it asks first, and Cancel keeps the take going.
    menu.buildMenu();
    menu.menuItemChosen (Ids::loadItems + indexOf ("Chorus"));
    EXPECT_EQ (processor->currentToneName(), "Chorus");
    EXPECT_FLOAT_EQ (m.driveGain.load(), vq::driveForPosition (0.2f));
    m.startRecording();
    menu.menuItemChosen (Ids::loadItems + indexOf ("Solo"));
    EXPECT_EQ (alertText(), "Load tone. Load \"Solo\"? The recording in progress stops, and the take is lost.");
    answer ("Cancel");
    EXPECT_EQ (m.isRecording.load(), 1);
    EXPECT_EQ (processor->currentToneName(), "Chorus");
    menu.menuItemChosen (Ids::loadItems + indexOf ("Solo"));
    answer ("Load");
    EXPECT_EQ (m.isRecording.load(), 0);
    EXPECT_EQ (processor->currentToneName(), "Solo");
    EXPECT_FLOAT_EQ (m.driveGain.load(), vq::driveForPosition (0.3f));

    // Renamed onto a taken name only when replacing; deleted after asking.
    menu.buildMenu();
    menu.menuItemChosen (Ids::renameItems + indexOf ("Solo"));
    typeName ("Lead", "Rename");
    EXPECT_EQ (processor->currentToneName(), "Lead");
    menu.buildMenu();
    menu.menuItemChosen (Ids::renameItems + indexOf ("Lead"));
    typeName ("chorus", "Rename");
    answer ("Cancel");
    menu.buildMenu();
    menu.menuItemChosen (Ids::deleteItems + indexOf ("Broken"));
    EXPECT_EQ (alertText(), "Delete tone. Delete \"Broken\"? Its file is removed from the tones folder.");
    answer ("Delete");
    menu.buildMenu();
    juce::StringArray names;
    for (const auto& t : menu.listed())
        names.add (t.name);
    EXPECT_EQ (names.joinIntoString ("|"), "Chorus|Lead|verse");
}

TEST_F (TonesDisplay, AMissingReferenceIsNamedAfterTheModelAndCanBeLocated)
{
    const auto track = writeTrack (dir.getChildFile ("Riff.wav"), 44100 * 3);
    {
        auto maker = std::make_unique<NewProjectAudioProcessor>();
        maker->importTrack (track);
        ASSERT_TRUE (pumpUntil ([&] { return ! maker->isImporting() && maker->model.trackLength.load() > 0; }));
        fillTrainedTable (maker->model, [] (int, int, int i) { return i == firLength - 1 ? 1.0f : 0.0f; });
        maker->model.setRegion (20000, 70000);
        juce::MemoryBlock blob;
        maker->getStateInformation (blob);
        const auto moved = dir.getChildFile ("elsewhere").getChildFile ("Riff.wav");
        ASSERT_TRUE (moved.getParentDirectory().createDirectory());
        ASSERT_TRUE (track.moveFileTo (moved));
        close();
        processor->setStateInformation (blob.getData(), (int) blob.getSize());
        open();
    }

    // The popup names the file and its folder, and offers to locate it; the status puts the
    // model first and the missing file second.
    ASSERT_TRUE (pumpUntil ([] { return openAlert() != nullptr; }));
    EXPECT_TRUE (alertText().startsWith ("Reference track missing. The reference track of this session, \"Riff.wav\" in "))
        << alertText();
    EXPECT_TRUE (alertText().contains (dir.getFileName())) << alertText();
    answer ("Later");
    driver->paint();
    EXPECT_EQ (editor->statusLine.line, "Model ready: play through it");
    EXPECT_EQ (editor->statusLine.hint, "Reference missing: Riff.wav");

    // The located file has the saved length: the region comes back with it.
    editor->referenceLocated (dir.getChildFile ("elsewhere").getChildFile ("Riff.wav"));
    ASSERT_TRUE (pumpUntil ([&] { return ! processor->isImporting() && processor->model.trackLength.load() > 0; }));
    ASSERT_TRUE (pumpUntil ([&] { return processor->missingReference().file == juce::File(); }));
    EXPECT_EQ (processor->model.regionStart.load(), 20000);
    EXPECT_EQ (processor->model.regionEnd.load(), 70000);
    driver->paint();
    EXPECT_EQ (editor->statusLine.line, "Model ready: play through it");
    EXPECT_EQ (editor->statusLine.hint, "Shape it with Distortion and Detail");
    EXPECT_EQ (openAlert(), nullptr);   // no category question for a located reference
}

TEST_F (TonesDisplay, TheWindowScaleComesBackWithTheSession)
{
    const struct { const char* name; int width; int expectedWidth; } cases[] = {
        { "150 %", 975, 975 }, { "200 %", 1300, 1300 }, { "100 %", 650, 650 }, { "173 %", 1125, 1125 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        editor->setSize (c.width, juce::roundToInt (c.width * 282.0 / 650.0));
        juce::MemoryBlock blob;
        processor->getStateInformation (blob);
        close();
        processor = std::make_unique<NewProjectAudioProcessor>();
        processor->setStateInformation (blob.getData(), (int) blob.getSize());
        open();
        EXPECT_EQ (editor->getWidth(), c.expectedWidth);
        EXPECT_EQ (editor->getHeight(), juce::roundToInt (c.expectedWidth * 282.0 / 650.0));
        EXPECT_NEAR (editor->getContentScale(), c.expectedWidth / 650.0f, 1e-6f);
        EXPECT_EQ (editor->canvas.getTransform(), juce::AffineTransform::scale (editor->getContentScale()));
    }

    // A scale whose width falls between pixels comes back as it was saved, however often reopened.
    close();
    processor->windowScale = 1.25f;
    for (int reopened = 0; reopened < 3; ++reopened)
    {
        open();
        EXPECT_EQ (editor->getWidth(), 812);
        close();
        juce::MemoryBlock blob;
        processor->getStateInformation (blob);
        SavedState s;
        ASSERT_EQ (decodeState (blob.getData(), blob.getSize(), s), StateError::none);
        EXPECT_EQ (s.windowScale, 1.25f);
    }
    open();
}
