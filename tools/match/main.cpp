#include "tools/match/MatchJob.h"
#include "tools/match/MatchOptions.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char** argv)
{
    // JUCE's message manager and singletons, as the application has them; no window is opened.
    juce::ScopedJuceInitialiser_GUI juce;

    const juce::String program = juce::File (juce::String::fromUTF8 (argv[0])).getFileName();
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    MatchOptions options;
    juce::String error;
    if (! parseMatchOptions (args, options, error))
    {
        std::cerr << program << ": " << error << "\n" << matchUsage (program);
        return 2;
    }
    if (options.help)
    {
        std::cout << matchUsage (program);
        return 0;
    }
    if (options.version)
    {
        std::cout << matchVersion (program);
        return 0;
    }
    return runMatchJob (options, std::cout, std::cerr);
}
