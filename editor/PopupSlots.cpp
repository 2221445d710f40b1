#include "editor/PopupSlots.h"

void PopupSlots::postMessage (const juce::String& title, const juce::String& content, int icon)
{
    std::lock_guard<std::mutex> l (lock);
    popupTitle = title;
    popupContent = content;
    iconType = icon;
    popupIsQuestion = false;
    showPopup = true;
}

void PopupSlots::postQuestion (const juce::String& title, const juce::String& content, int icon,
                               const juce::String& first, const juce::String& second, const juce::String& third)
{
    std::lock_guard<std::mutex> l (lock);
    popupTitle = title;
    popupContent = content;
    iconType = icon;
    popupIsQuestion = true;
    option0 = first;
    option1 = second;
    option2 = third;
    showPopup = true;
}

bool PopupSlots::take (Popup& out)
{
    std::lock_guard<std::mutex> l (lock);
    if (! showPopup)
        return false;
    out.title = popupTitle;
    out.content = popupContent;
    out.iconType = iconType;
    out.isQuestion = popupIsQuestion;
    out.option0 = option0;
    out.option1 = option1;
    out.option2 = option2;
    showPopup = false;
    return true;
}

bool PopupSlots::isPending() const
{
    std::lock_guard<std::mutex> l (lock);
    return showPopup;
}

void PopupSlots::post (const Popup& popup)
{
    if (popup.isQuestion)
        postQuestion (popup.title, popup.content, popup.iconType, popup.option0, popup.option1, popup.option2);
    else
        postMessage (popup.title, popup.content, popup.iconType);
}
