#pragma once

#include "widgets/CustomSlider.h"
#include "widgets/IconButton.h"

// Compact volume control: a level icon, plus and minus buttons stacked to its right and a
// thin bar along the bottom. Its value is `bar.value`, 0..1; the owner maps it to a gain.
class VolumeWidget : public juce::Component,
                     public juce::SettableTooltipClient
{
public:
    VolumeWidget();

    std::function<void()> onChange;
    IconButton plusButton;
    IconButton minusButton;
    CustomSlider bar;
    float stepValue = 0.5f;        // where the buttons step from; a bar drag leaves it alone
    float preferredWidth = 48.0f;  // width needed at the current height, updated by paint

    // One tooltip for the whole group: its buttons and bar show it too.
    void setTooltip (const juce::String& tip) override;

    void paint (juce::Graphics&) override;
    void resized() override {}

private:
    void step (float delta);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VolumeWidget)
};
