#pragma once

#include "engine/PluginProcessor.h"
#include "io/ToneLibrary.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <future>
#include <memory>

// The tones button's menu: the saved tones (a click loads one), and save, rename, delete, import
// and export, with the questions they ask. The folder's work is ToneLibrary's; this only asks the
// player and tells what went wrong, in the window's words.
class TonesMenu : private juce::MouseListener
{
public:
    TonesMenu (NewProjectAudioProcessor& processor, juce::Component& window, juce::Component& button);
    ~TonesMenu() override;

    // The folder of tones; empty: defaultTonesFolder(), made when first needed.
    juce::File folder;
    juce::File tonesFolder();

    // A tone was written: its file and folder, for the status area.
    std::function<void (const juce::File&)> onSaved;

    // The menu as the button opens it, built from the folder now, and what each item does.
    juce::PopupMenu buildMenu();
    void show();
    void menuItemChosen (int itemId);

    // What the items end in, after the name is typed; each asks before it replaces, deletes or
    // stops a recording, and says why when it fails.
    void saveAs (const juce::String& name, bool replace = false);
    void load (const ToneEntry& tone);
    void rename (const ToneEntry& tone, const juce::String& newName, bool replace = false);
    void remove (const ToneEntry& tone);
    void importFrom (const juce::File& file, bool replace = false);
    void exportTo (const ToneEntry& tone, const juce::File& target);

    // The tones the menu lists, as it last listed them.
    const std::vector<ToneEntry>& listed() const { return shown; }
    // The name dialog while it is open (nullptr otherwise); public so tests can type in it.
    juce::AlertWindow* nameDialog() const { return dialog.get(); }

    enum ItemIds
    {
        saveItem = 1,
        importItem = 2,
        folderItem = 3,
        loadItems = 100,
        renameItems = 10000,
        deleteItems = 20000,
        exportItems = 30000,
        itemsPerGroup = 9900
    };

private:
    void mouseEnter (const juce::MouseEvent&) override;
    void askName (const juce::String& title, const juce::String& prompt, const juce::String& initial, const juce::String& button,
                  std::function<void (const juce::String&)> then);
    void ask (const juce::String& title, const juce::String& question, const juce::String& yes, std::function<void()> then);
    void tell (const juce::String& title, const juce::String& text);
    void loadNow (const ToneEntry& tone);

    NewProjectAudioProcessor& processor;
    juce::Component& window;
    juce::Component& button;
    std::vector<ToneEntry> shown;
    std::unique_ptr<juce::AlertWindow> dialog;
    std::unique_ptr<juce::FileChooser> chooser;
    std::future<void> scan;   // reads the folder's tones while the pointer rests on the button

    JUCE_DECLARE_WEAK_REFERENCEABLE (TonesMenu)
};
