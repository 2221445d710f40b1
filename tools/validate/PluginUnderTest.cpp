#include "tools/validate/PluginUnderTest.h"

#include <cmath>
#include <regex>

namespace
{
// JUCE's LV2 host reads these folders when it starts, in this order, and keeps the first copy of
// a plug-in it finds: a copy installed there hides the bundle under test.
juce::Array<juce::File> lv2DefaultFolders()
{
    juce::Array<juce::File> folders { juce::File ("~/.lv2") };
    if (juce::File ("/usr/lib64/lv2").exists() || juce::File ("/usr/local/lib64/lv2").exists())
        folders.addArray ({ juce::File ("/usr/lib64/lv2"), juce::File ("/usr/local/lib64/lv2") });
    else
        folders.addArray ({ juce::File ("/usr/lib/lv2"), juce::File ("/usr/local/lib/lv2") });
    return folders;
}

juce::String lv2PluginUri (const juce::File& bundle)
{
    const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString().toStdString();
    std::smatch match;
    static const std::regex plugin (R"(<([^>]+)>\s+a\s+lv2:Plugin\b)");
    return std::regex_search (manifest, match, plugin) ? juce::String (match[1].str()) : juce::String();
}

bool holdsLv2Plugin (const juce::File& bundle, const juce::String& uri)
{
    return bundle.getChildFile ("manifest.ttl").loadFileAsString().contains ("<" + uri + ">");
}

// The quoted literal after the plug-in's StateString key in an LV2 host state: [start, end).
bool findStateString (const juce::String& turtle, int& start, int& end)
{
    const int key = turtle.indexOf (":StateString>");
    if (key < 0)
        return false;
    const int quote = turtle.indexOfChar (key, '"');
    if (quote < 0)
        return false;
    const bool isLong = turtle.substring (quote, quote + 3) == "\"\"\"";
    start = quote + (isLong ? 3 : 1);
    end = turtle.indexOf (start, isLong ? "\"\"\"" : "\"");
    return end >= start;
}
} // namespace

std::unique_ptr<juce::AudioPluginInstance> PluginUnderTest::open (double rate, int block, bool withModel) const
{
    juce::String error;
    auto instance = formats.createPluginInstance (description, rate, block, error);
    if (instance != nullptr && withModel && ! modelState.isEmpty())
    {
        const auto state = wrapProcessorState (*instance, *this, modelState);
        instance->setStateInformation (state.getData(), (int) state.getSize());
    }
    return instance;
}

bool findPlugin (const juce::File& bundle, PluginUnderTest& plugin, juce::String& error)
{
    const auto path = bundle.getFullPathName();
    if (! bundle.isDirectory())
    {
        error = path + " is not a bundle folder";
        return false;
    }
    const juce::String wanted = bundle.hasFileExtension ("vst3") ? "VST3" : bundle.hasFileExtension ("lv2") ? "LV2" : "";
    for (auto* format : plugin.formats.getFormats())
        if (format->getName() == wanted)
            plugin.format = format;
    if (plugin.format == nullptr)
    {
        error = wanted.isEmpty() ? path + ": not a .vst3 or .lv2 bundle" : "this build hosts no " + wanted;
        return false;
    }

    juce::OwnedArray<juce::PluginDescription> found;
    if (plugin.isLv2())
    {
        const auto uri = lv2PluginUri (bundle);
        if (uri.isEmpty())
        {
            error = path + "/manifest.ttl names no lv2:Plugin";
            return false;
        }
        for (const auto& folder : lv2DefaultFolders())
            for (const auto& copy : folder.findChildFiles (juce::File::findDirectories, false))
                if (holdsLv2Plugin (copy, uri))
                {
                    if (copy.getLinkedTarget() == bundle.getLinkedTarget())
                        break;
                    error = uri + " is also installed in " + copy.getFullPathName()
                          + ", which JUCE's LV2 host would load instead: uninstall it or check that copy";
                    return false;
                }
        plugin.format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false);
        plugin.format->findAllTypesForFile (found, uri);
    }
    else
    {
        plugin.format->findAllTypesForFile (found, path);
    }
    if (found.size() != 1)
    {
        error = path + (found.isEmpty() ? ": no plug-in found" : ": more than one plug-in");
        return false;
    }
    plugin.description = *found[0];
    return true;
}

juce::MemoryBlock wrapProcessorState (juce::AudioPluginInstance& instance, const PluginUnderTest& plugin,
                                      const juce::MemoryBlock& blob)
{
    juce::MemoryBlock result;
    if (plugin.isLv2())
    {
        // The plug-in keeps its state as one string property; keep the rest of the host's state.
        juce::MemoryBlock current;
        instance.getStateInformation (current);
        const auto turtle = current.toString();
        int start = 0, end = 0;
        if (findStateString (turtle, start, end))
        {
            const auto text = turtle.substring (0, start) + blob.toBase64Encoding() + turtle.substring (end);
            result.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
        }
        return result;
    }
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (blob.toBase64Encoding());
    juce::AudioProcessor::copyXmlToBinary (state, result);
    return result;
}

juce::MemoryBlock unwrapProcessorState (const PluginUnderTest& plugin, const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock blob;
    if (plugin.isLv2())
    {
        const auto turtle = hostState.toString();
        int start = 0, end = 0;
        if (findStateString (turtle, start, end))
            blob.fromBase64Encoding (turtle.substring (start, end));
        return blob;
    }
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
            blob.fromBase64Encoding (component->getAllSubText());
    // JUCE's VST3 wrapper appends its own data: 8 zero bytes, that data, its size and the word
    // "JUCEPrivateData".
    const juce::String magic ("JUCEPrivateData");
    const auto tail = (size_t) magic.length() + sizeof (int64_t);
    if (blob.getSize() >= tail + sizeof (int64_t)
        && juce::String::fromUTF8 ((const char*) blob.getData() + blob.getSize() - (size_t) magic.length(), magic.length()) == magic)
    {
        int64_t size = 0;
        std::memcpy (&size, (const char*) blob.getData() + blob.getSize() - tail, sizeof (size));
        const auto own = (int64_t) blob.getSize() - (int64_t) tail - size - (int64_t) sizeof (int64_t);
        if (size >= 0 && own >= 0)
            blob.setSize ((size_t) own);
    }
    return blob;
}

void prepare (juce::AudioPluginInstance& instance, double rate, int maxBlock)
{
    instance.releaseResources();
    instance.setRateAndBufferSizeDetails (rate, maxBlock);
    instance.prepareToPlay (rate, maxBlock);
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

void settle (juce::AudioPluginInstance& instance, double rate)
{
    const std::vector<float> silence ((size_t) (rate / 20), 0.0f);
    for (int round = 0; round < 4; ++round)
    {
        render (instance, silence, { 512 });
        pumpMessages (50);
    }
}

std::vector<float> testSignal (int length, double rate)
{
    std::vector<float> x ((size_t) length);
    juce::Random noise (1234);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const double partials = 0.2 * std::sin (2.0 * M_PI * 110.0 * t) + 0.12 * std::sin (2.0 * M_PI * 331.0 * t)
                              + 0.06 * std::sin (2.0 * M_PI * 1250.0 * t);
        x[(size_t) i] = (float) (partials * (0.6 + 0.4 * std::sin (2.0 * M_PI * 2.0 * t)) + 0.02 * (noise.nextFloat() - 0.5f));
    }
    return x;
}

juce::AudioBuffer<float> render (juce::AudioPluginInstance& instance, const std::vector<float>& input,
                                 const std::vector<int>& blockSizes, bool bypassed)
{
    const int channels = std::max (1, std::max (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()));
    const int length = (int) input.size();
    juce::AudioBuffer<float> audio (channels, length);
    audio.clear();
    if (instance.getTotalNumInputChannels() > 0)
        audio.copyFrom (0, 0, input.data(), length);
    juce::MidiBuffer midi;
    size_t next = 0;
    for (int start = 0; start < length;)
    {
        const int n = std::min (std::max (1, blockSizes[next++ % blockSizes.size()]), length - start);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), channels, start, n);
        midi.clear();
        if (bypassed)
            instance.processBlockBypassed (block, midi);
        else
            instance.processBlock (block, midi);
        start += n;
    }
    if (instance.getTotalNumOutputChannels() < channels)
        audio.setSize (std::max (1, instance.getTotalNumOutputChannels()), length, true);
    return audio;
}

bool allFinite (const juce::AudioBuffer<float>& audio)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (! std::isfinite (audio.getSample (ch, i)))
                return false;
    return true;
}

float peakOf (const juce::AudioBuffer<float>& audio)
{
    return allFinite (audio) ? audio.getMagnitude (0, audio.getNumSamples()) : INFINITY;
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}
