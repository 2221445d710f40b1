// quorvana-validate: loads installed plug-in bundles through JUCE's hosting, as a DAW does, and
// runs the checks plug-in validators run. Prints one table row per check and format.
#include "tools/validate/Checks.h"

#include <iostream>

namespace
{
const char* usage =
    "Usage: quorvana-validate [--state FILE] [--only NAME[,NAME...]] [--no-editor] BUNDLE...\n"
    "\n"
    "Loads each bundle (NAME.vst3 or NAME.lv2, as installed, e.g. ~/.vst3/\"Vandrel Quorvana.vst3\")\n"
    "with JUCE's plug-in hosting and checks it: opening and closing, parameters, automation both ways,\n"
    "state, latency, sample rates, block sizes, bus layouts, offline rendering, bypass, preparing again,\n"
    "parameter changes from another thread and the editor (needs a display).\n"
    "\n"
    "  --state FILE   a saved state of the plug-in's own (quorvana-match --save-model) to load first\n"
    "  --only NAMES   run only the checks whose names contain one of these words\n"
    "  --no-editor    skip the editor check\n"
    "\n"
    "Exit status: 0 every check passed, 1 a check failed, 2 bad arguments or a bundle that does not load.\n";

bool wanted (const Check& check, const juce::StringArray& only)
{
    if (only.isEmpty())
        return true;
    for (const auto& word : only)
        if (juce::String (check.name).containsIgnoreCase (word))
            return true;
    return false;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray bundles, only;
    juce::File stateFile;
    bool editor = true;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg = juce::String::fromUTF8 (argv[i]);
        if (arg == "--help" || arg == "-h")
        {
            std::cout << usage;
            return 0;
        }
        if ((arg == "--state" || arg == "--only") && i + 1 < argc)
        {
            const auto value = juce::String::fromUTF8 (argv[++i]);
            if (arg == "--state")
                stateFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            else
                only.addTokens (value, ",", "");
        }
        else if (arg == "--no-editor")
            editor = false;
        else if (arg.startsWith ("-"))
        {
            std::cerr << "quorvana-validate: unknown option " << arg << "\n" << usage;
            return 2;
        }
        else
            bundles.add (juce::File::getCurrentWorkingDirectory().getChildFile (arg).getFullPathName());
    }
    if (bundles.isEmpty())
    {
        std::cerr << usage;
        return 2;
    }

    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    juce::MemoryBlock state;
    if (stateFile != juce::File() && ! stateFile.loadFileAsData (state))
    {
        std::cerr << "quorvana-validate: cannot read " << stateFile.getFullPathName() << "\n";
        return 2;
    }

    int failed = 0;
    std::cout << "| check | format | result | what was seen |\n|---|---|---|---|\n";
    for (const auto& path : bundles)
    {
        PluginUnderTest plugin (formats);
        plugin.modelState = state;
        juce::String error;
        if (! findPlugin (juce::File (path), plugin, error))
        {
            std::cerr << "quorvana-validate: " << error << "\n";
            return 2;
        }
        for (const auto& check : allChecks())
        {
            if (! wanted (check, only) || (check.needsDisplay && ! editor))
                continue;
            const auto start = juce::Time::getMillisecondCounterHiRes();
            const auto result = check.run (plugin);
            const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
            failed += result.passed ? 0 : 1;
            std::cout << "| " << check.name << " | " << plugin.format->getName() << " | " << (result.passed ? "pass" : "FAIL")
                      << " | " << result.detail << " (" << juce::String (seconds, 1) << " s) |" << std::endl;
        }
    }
    std::cout << (failed == 0 ? "All checks passed.\n" : juce::String (failed) + " checks failed.\n");
    return failed == 0 ? 0 : 1;
}
