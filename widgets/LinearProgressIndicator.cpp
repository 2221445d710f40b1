#include "widgets/LinearProgressIndicator.h"

LinearProgressIndicator::LinearProgressIndicator()
{
    startTimer (20);
}

LinearProgressIndicator::~LinearProgressIndicator()
{
    stopTimer();
}

void LinearProgressIndicator::timerCallback()
{
    if (isVisible())
    {
        phase += 0.02f;

        if (phase > 1.0f)
            phase = 0.0f;
    }
    else
    {
        phase = 0.0f;
    }

    repaint();
}

void LinearProgressIndicator::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    const int seg = w > 191 ? 96 : w / 2;
    const int x = (int) ((float) w * phase);
    const int len = x + seg > w ? w - x : seg;

    g.setColour (juce::Colours::orange);
    g.fillRoundedRectangle ((float) x, 0.0f, (float) len, (float) h, (float) (h / 2));
}
