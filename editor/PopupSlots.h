#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

// One popup as the window shows it.
struct Popup
{
    juce::String title;
    juce::String content;
    int iconType = 0;          // juce::MessageBoxIconType: 0 none, 1 question, 2 warning, 3 info
    bool isQuestion = false;   // false: one "OK" button; true: the three option buttons
    juce::String option0, option1, option2;
};

// One-message mailbox from the background threads to the window. Writers fill every slot
// under the lock before raising showPopup; the reader copies them under the same lock, so it
// never sees a half-written popup. A later post replaces one not yet taken.
class PopupSlots
{
public:
    void postMessage (const juce::String& title, const juce::String& content, int icon);
    void postQuestion (const juce::String& title, const juce::String& content, int icon,
                       const juce::String& first, const juce::String& second, const juce::String& third);
    void post (const Popup& popup);

    // Copies the pending popup into out and lowers the flag; false when none is pending.
    bool take (Popup& out);
    bool isPending() const;

private:
    mutable std::mutex lock;
    bool showPopup = false;
    juce::String popupTitle;
    juce::String popupContent;
    int iconType = 0;
    bool popupIsQuestion = false;
    juce::String option0, option1, option2;
};
