#include "editor/PluginEditor.h"

static juce::AudioProcessorEditor* makeEditor (NewProjectAudioProcessor& p)
{
    return new NewProjectAudioProcessorEditor (p);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    NewProjectAudioProcessor::editorFactory = makeEditor;
    return new NewProjectAudioProcessor();
}
