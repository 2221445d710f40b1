#include "editor/TonesMenu.h"

#include "editor/Messages.h"

TonesMenu::TonesMenu (NewProjectAudioProcessor& p, juce::Component& w, juce::Component& b)
    : processor (p), window (w), button (b)
{
    button.addMouseListener (this, false);
}

TonesMenu::~TonesMenu()
{
    button.removeMouseListener (this);
    if (scan.valid())
        scan.wait();
}

juce::File TonesMenu::tonesFolder()
{
    if (folder == juce::File())
        folder = defaultTonesFolder();
    return folder;
}

void TonesMenu::mouseEnter (const juce::MouseEvent&)
{
    // Each tone is read whole the first time it is listed (a few milliseconds each): done here,
    // off the message thread, the menu then lists from what was read.
    if (scan.valid() && scan.wait_for (std::chrono::seconds (0)) != std::future_status::ready)
        return;
    scan = std::async (std::launch::async, [f = tonesFolder()] { listTones (f); });
}

juce::PopupMenu TonesMenu::buildMenu()
{
    shown = listTones (tonesFolder());
    const auto current = processor.currentToneName();
    juce::PopupMenu menu, renames, deletes, exports;
    menu.addItem (saveItem, "Save tone...", processor.model.modelReady.load() != 0);
    menu.addSectionHeader (shown.empty() ? juce::String ("No tones saved yet") : "Tones in " + folderForPlayer (folder));
    for (size_t i = 0; i < shown.size() && (int) i < itemsPerGroup; ++i)
    {
        const auto& tone = shown[i];
        const bool usable = tone.problem.ok();
        juce::PopupMenu::Item item (tone.name);
        item.itemID = loadItems + (int) i;
        item.isTicked = usable && tone.name == current;
        // The date where a shortcut would stand; a file that cannot be used says so there.
        item.shortcutKeyDescription = ! usable ? juce::String ("cannot be used")
                                    : tone.date > 0 ? juce::Time (tone.date).formatted ("%d %b %Y") : juce::String();
        if (! usable)
            item.colour = juce::Colours::grey;
        menu.addItem (item);
        if (usable)
        {
            renames.addItem (renameItems + (int) i, tone.name);
            exports.addItem (exportItems + (int) i, tone.name);
        }
        deletes.addItem (deleteItems + (int) i, tone.name);
    }
    menu.addSeparator();
    menu.addSubMenu ("Rename", renames, renames.getNumItems() > 0);
    menu.addSubMenu ("Delete", deletes, deletes.getNumItems() > 0);
    menu.addSubMenu ("Export", exports, exports.getNumItems() > 0);
    menu.addItem (importItem, "Import tone file...");
    menu.addItem (folderItem, "Show the tones folder");
    return menu;
}

void TonesMenu::show()
{
    juce::WeakReference<TonesMenu> self (this);
    buildMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&button), [self] (int itemId)
    {
        if (auto* menu = self.get())
            menu->menuItemChosen (itemId);
    });
}

void TonesMenu::menuItemChosen (int itemId)
{
    using namespace vq::text;
    juce::WeakReference<TonesMenu> self (this);
    auto toneIn = [this] (int base, int id) -> const ToneEntry*
    {
        const int i = id - base;
        return id >= base && i < itemsPerGroup && i < (int) shown.size() ? &shown[(size_t) i] : nullptr;
    };
    if (itemId == saveItem)
    {
        askName (saveToneTitle, saveTonePrompt, processor.currentToneName(), "Save", [self] (const juce::String& name)
        {
            if (auto* menu = self.get())
                menu->saveAs (name);
        });
    }
    else if (itemId == importItem || toneIn (exportItems, itemId) != nullptr)
    {
        const bool importing = itemId == importItem;
        const auto tone = importing ? ToneEntry() : *toneIn (exportItems, itemId);
        const auto start = importing ? juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                     : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (tone.file.getFileName());
        chooser = std::make_unique<juce::FileChooser> (importing ? importToneTitle : exportToneTitle, start,
                                                       juce::String ("*") + toneFileExtension, true);
        const int flags = importing ? juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                    : juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                          | juce::FileBrowserComponent::warnAboutOverwriting;
        chooser->launchAsync (flags, [self, importing, tone] (const juce::FileChooser& fc)
        {
            auto* menu = self.get();
            if (menu == nullptr || fc.getResult() == juce::File())
                return;
            if (importing)
                menu->importFrom (fc.getResult());
            else
                menu->exportTo (tone, fc.getResult());
        });
    }
    else if (itemId == folderItem)
    {
        tonesFolder().startAsProcess();
    }
    else if (const auto* tone = toneIn (loadItems, itemId))
    {
        load (*tone);
    }
    else if (const auto* toRename = toneIn (renameItems, itemId))
    {
        const auto tone = *toRename;
        askName (renameToneTitle, filledIn (renameTonePrompt, tone.name), tone.name, "Rename", [self, tone] (const juce::String& name)
        {
            if (auto* menu = self.get())
                menu->rename (tone, name);
        });
    }
    else if (const auto* toDelete = toneIn (deleteItems, itemId))
    {
        remove (*toDelete);
    }
}

void TonesMenu::saveAs (const juce::String& name, bool replace)
{
    using namespace vq::text;
    const int64_t date = juce::Time::currentTimeMillis();
    const auto r = saveTone (tonesFolder(), processor.captureSession(), name, date, replace);
    if (r.error == ToneError::nameTaken)
    {
        juce::WeakReference<TonesMenu> self (this);
        ask (replaceToneTitle, filledIn (replaceToneQuestion, cleanToneName (name)), "Replace", [self, name]
        {
            if (auto* menu = self.get())
                menu->saveAs (name, true);
        });
        return;
    }
    if (! r.ok())
    {
        tell (toneNotSavedTitle, toneProblemText (r));
        return;
    }
    processor.setToneName (cleanToneName (name), date);
    if (onSaved)
        onSaved (r.file);
}

void TonesMenu::load (const ToneEntry& tone)
{
    using namespace vq::text;
    const auto& m = processor.model;
    const bool training = m.isTraining.load() != 0;
    if (m.isRecording.load() == 0 && ! training)
    {
        loadNow (tone);
        return;
    }
    juce::WeakReference<TonesMenu> self (this);
    ask (loadToneTitle, filledIn (training ? loadToneWhileTraining : loadToneWhileRecording, tone.name), "Load", [self, tone]
    {
        if (auto* menu = self.get())
            menu->loadNow (tone);
    });
}

void TonesMenu::loadNow (const ToneEntry& tone)
{
    SavedState state;
    const auto r = readTone (tone.file, state);
    if (! r.ok())
    {
        tell (vq::text::toneNotLoadedTitle, toneProblemText (r));
        return;
    }
    processor.loadTone (state);
    // A file put in the folder by hand may carry no name: it goes by the one the menu showed.
    if (state.toneName.isEmpty())
        processor.setToneName (tone.name, tone.date);
}

void TonesMenu::rename (const ToneEntry& tone, const juce::String& newName, bool replace)
{
    using namespace vq::text;
    const auto r = renameTone (tonesFolder(), tone.file, newName, replace);
    if (r.error == ToneError::nameTaken)
    {
        juce::WeakReference<TonesMenu> self (this);
        ask (replaceToneTitle, filledIn (replaceToneQuestion, cleanToneName (newName)), "Replace", [self, tone, newName]
        {
            if (auto* menu = self.get())
                menu->rename (tone, newName, true);
        });
        return;
    }
    if (! r.ok())
    {
        tell (toneNotRenamedTitle, toneProblemText (r));
        return;
    }
    if (processor.currentToneName() == tone.name)
        processor.setToneName (cleanToneName (newName), tone.date);
}

void TonesMenu::remove (const ToneEntry& tone)
{
    using namespace vq::text;
    juce::WeakReference<TonesMenu> self (this);
    ask (deleteToneTitle, filledIn (deleteToneQuestion, tone.name), "Delete", [self, tone]
    {
        auto* menu = self.get();
        if (menu == nullptr)
            return;
        if (const auto r = deleteTone (menu->tonesFolder(), tone.file); ! r.ok())
            menu->tell (toneNotDeletedTitle, toneProblemText (r));
    });
}

void TonesMenu::importFrom (const juce::File& file, bool replace)
{
    using namespace vq::text;
    const auto r = importTone (tonesFolder(), file, replace);
    if (r.error == ToneError::nameTaken)
    {
        SavedState state;
        readTone (file, state);
        const auto name = state.toneName.isNotEmpty() ? state.toneName : file.getFileNameWithoutExtension();
        juce::WeakReference<TonesMenu> self (this);
        ask (replaceToneTitle, filledIn (replaceToneQuestion, name), "Replace", [self, file]
        {
            if (auto* menu = self.get())
                menu->importFrom (file, true);
        });
        return;
    }
    if (! r.ok())
        tell (toneNotImportedTitle, toneProblemText (r));
    else if (onSaved)
        onSaved (r.file);
}

void TonesMenu::exportTo (const ToneEntry& tone, const juce::File& target)
{
    const auto r = exportTone (tone.file, target);
    if (! r.ok())
        tell (vq::text::toneNotExportedTitle, toneProblemText (r));
    else if (onSaved)
        onSaved (r.file);
}

void TonesMenu::askName (const juce::String& title, const juce::String& prompt, const juce::String& initial, const juce::String& okButton,
                         std::function<void (const juce::String&)> then)
{
    dialog = std::make_unique<juce::AlertWindow> (title, prompt, juce::MessageBoxIconType::NoIcon, &window);
    dialog->addTextEditor ("name", initial);
    dialog->addButton (okButton, 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    if (auto* editor = dialog->getTextEditor ("name"))
        editor->setInputRestrictions (maxToneNameBytes);
    juce::WeakReference<TonesMenu> self (this);
    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([self, then] (int result)
    {
        auto* menu = self.get();
        if (menu == nullptr || menu->dialog == nullptr)
            return;
        const auto name = menu->dialog->getTextEditorContents ("name");
        menu->dialog->setVisible (false);
        if (result == 1)
            then (name);
    }), false);
}

void TonesMenu::ask (const juce::String& title, const juce::String& question, const juce::String& yes, std::function<void()> then)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withTitle (title)
                                      .withMessage (question)
                                      .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                      .withButton (yes)
                                      .withButton ("Cancel")
                                      .withAssociatedComponent (&window),
                                  [then] (int result)
                                  {
                                      if (result == 1)
                                          then();
                                  });
}

void TonesMenu::tell (const juce::String& title, const juce::String& text)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, text, "OK", &window);
}
