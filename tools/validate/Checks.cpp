#include "tools/validate/Checks.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using Instance = std::unique_ptr<juce::AudioPluginInstance>;
const double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
constexpr float fullScale = 1.0f;

CheckResult fail (const juce::String& why) { return { false, why }; }

// The plug-in's own parameters, without the bypass switch a format adds.
juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& instance)
{
    juce::Array<juce::AudioProcessorParameter*> result;
    for (auto* p : instance.getParameters())
        if (p != instance.getBypassParameter())
            result.add (p);
    return result;
}

// Away from the default, and for a switch the other state.
float otherValue (const juce::AudioProcessorParameter& p)
{
    if (p.isBoolean() || p.getNumSteps() == 2)
        return p.getDefaultValue() < 0.5f ? 1.0f : 0.0f;
    return p.getDefaultValue() < 0.5f ? 0.85f : 0.15f;
}

void setFromHost (juce::AudioProcessorParameter& p, float value)
{
    p.beginChangeGesture();
    p.setValueNotifyingHost (value);
    p.endChangeGesture();
}

float tolerance (const juce::AudioProcessorParameter& p)
{
    return p.getNumSteps() > 1 && p.getNumSteps() < 1000 ? 0.5f / (float) (p.getNumSteps() - 1) : 1e-4f;
}

juce::String joined (const juce::StringArray& items) { return items.joinIntoString (", "); }

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return INFINITY;
    float worst = 0.0f;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return worst;
}

// Renders the test signal from a fresh prepare, so two renders of the same state compare sample
// for sample.
juce::AudioBuffer<float> freshRender (juce::AudioPluginInstance& instance, double rate = 44100.0, int block = 512,
                                      double seconds = 1.0)
{
    prepare (instance, rate, block);
    return render (instance, testSignal ((int) (rate * seconds), rate), { block });
}

// Prepares, plays a little silence and lets the message loop run: a plug-in reports a new
// latency to the host asynchronously (VST3 restartComponent, the LV2 latency port after a run).
int preparedLatency (juce::AudioPluginInstance& instance, double rate, int block)
{
    prepare (instance, rate, block);
    render (instance, std::vector<float> ((size_t) block, 0.0f), { block });
    pumpMessages (30);
    return instance.getLatencySamples();
}

// The delay of the loudest output sample after a short smooth pulse (one that survives any
// rate conversion), in samples.
int measuredLatency (juce::AudioPluginInstance& instance, double rate)
{
    prepare (instance, rate, 512);
    std::vector<float> click ((size_t) (rate / 4), 0.0f);
    const int at = (int) (rate / 16);
    const double width = 2.0 * rate / 44100.0;
    for (int i = -8 * (int) width; i <= 8 * (int) width; ++i)
        click[(size_t) (at + i)] = 0.1f * (float) std::exp (-0.5 * (i / width) * (i / width));
    const auto out = render (instance, click, { 512 });
    int loudest = 0;
    for (int i = 0; i < out.getNumSamples(); ++i)
        if (std::abs (out.getSample (0, i)) > std::abs (out.getSample (0, loudest)))
            loudest = i;
    return loudest - at;
}

CheckResult describe (const PluginUnderTest& plugin)
{
    const auto& d = plugin.description;
    const auto text = d.name + " " + d.version + " by " + d.manufacturerName + ", " + d.category + ", "
                    + juce::String (d.numInputChannels) + " in / " + juce::String (d.numOutputChannels) + " out";
    if (d.name.isEmpty() || d.manufacturerName.isEmpty() || d.numOutputChannels < 1)
        return fail ("incomplete description: " + text);
    return { true, text };
}

CheckResult openAndClose (const PluginUnderTest& plugin)
{
    constexpr int rounds = 20;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (int i = 0; i < rounds; ++i)
    {
        auto instance = plugin.open();
        if (instance == nullptr)
            return fail ("opening failed in round " + juce::String (i + 1));
        const auto out = freshRender (*instance, 44100.0, 512, 0.05);
        instance->releaseResources();
        if (! allFinite (out))
            return fail ("non-finite output in round " + juce::String (i + 1));
        if (i % 5 == 4)
            pumpMessages (10);
    }
    const auto each = (juce::Time::getMillisecondCounterHiRes() - start) / rounds;
    return { true, juce::String (rounds) + " times, " + juce::String (each, 1) + " ms each" };
}

CheckResult parameters (const PluginUnderTest& plugin)
{
    auto instance = plugin.open (44100.0, 512, false);
    juce::StringArray names, problems;
    for (auto* p : ownParameters (*instance))
    {
        const auto name = p->getName (64);
        if (name.isEmpty() || names.contains (name))
            problems.add ("empty or repeated name \"" + name + "\"");
        names.add (name);
        const float d = p->getDefaultValue();
        if (! (d >= 0.0f && d <= 1.0f))
            problems.add (name + ": default " + juce::String (d) + " outside 0..1");
        if (! (std::abs (p->getValue() - d) <= tolerance (*p)))
            problems.add (name + ": opens at " + juce::String (p->getValue()) + ", default " + juce::String (d));
        // What a host shows reads back as the same value, so a typed-in value lands where shown.
        for (const float v : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
        {
            const auto text = p->getText (v, 64);
            const float back = p->getValueForText (text);
            if (p->getText (back, 64) != text || ! (back >= 0.0f && back <= 1.0f))
                problems.add (name + ": \"" + text + "\" reads back as \"" + p->getText (back, 64) + "\"");
        }
    }
    if (names.isEmpty())
        problems.add ("no parameters");
    if (! problems.isEmpty())
        return fail (joined (problems));
    return { true, joined (names) + ": names, 0..1 ranges, defaults, text round trips" };
}

CheckResult automationFromHost (const PluginUnderTest& plugin)
{
    // Each parameter moved by the host changes the sound, and moved back gives the same sound again.
    auto instance = plugin.open();
    settle (*instance, 44100.0);
    const auto reference = freshRender (*instance, 44100.0, 512, 0.5);
    juce::StringArray problems, audible, silent;
    float worstReturn = 0.0f;
    for (auto* p : ownParameters (*instance))
    {
        const auto name = p->getName (64);
        const float before = p->getValue(), after = otherValue (*p);
        setFromHost (*p, after);
        settle (*instance, 44100.0);
        const auto changed = freshRender (*instance, 44100.0, 512, 0.5);
        if (std::abs (p->getValue() - after) > tolerance (*p))
            problems.add (name + " went back to " + juce::String (p->getValue()));
        (sameSamples (changed, reference) ? silent : audible).add (name);
        setFromHost (*p, before);
        settle (*instance, 44100.0);
        // Back at the host's value, not necessarily at the engine's exact one (a trained volume is
        // a gain that a float position only nearly names): the same sound, 80 dB down at most.
        const auto back = freshRender (*instance, 44100.0, 512, 0.5);
        const float off = largestDifference (back, reference), peak = peakOf (reference);
        worstReturn = std::max (worstReturn, off / std::max (peak, 1e-6f));
        if (! (off <= 1e-4f * peak))
            problems.add (name + " moved back sounds different, by up to " + juce::String (off) + " of a peak of " + juce::String (peak));
    }
    if (audible.isEmpty())
        problems.add ("no parameter changes the sound");
    if (! problems.isEmpty())
        return fail (joined (problems));
    return { true, "values stay where the host puts them; changes the sound: " + joined (audible)
                       + (silent.isEmpty() ? juce::String() : "; no effect here: " + joined (silent))
                       + "; moved back, the same sound (" + juce::String (juce::roundToInt (juce::Decibels::gainToDecibels (worstReturn, -200.0f)))
                       + " dB at most)" };
}

CheckResult automationToHost (const PluginUnderTest& plugin)
{
    // The plug-in changes its own parameters (here by restoring its saved work); the host hears of
    // every change and ends at the plug-in's values.
    struct Heard : juce::AudioProcessorParameter::Listener
    {
        std::map<int, float> last;
        void parameterValueChanged (int index, float value) override { last[index] = value; }
        void parameterGestureChanged (int, bool) override {}
    };
    auto instance = plugin.open();
    auto params = ownParameters (*instance);
    for (auto* p : params)
        setFromHost (*p, otherValue (*p));
    settle (*instance, 44100.0);
    juce::MemoryBlock saved;
    instance->getStateInformation (saved);
    // What the plug-in makes of that state, as a host sees it on a fresh instance.
    auto fresh = plugin.open (44100.0, 512, false);
    fresh->setStateInformation (saved.getData(), (int) saved.getSize());
    settle (*fresh, 44100.0);
    std::vector<float> wanted, before;
    for (auto* p : ownParameters (*fresh))
        wanted.push_back (p->getValue());
    for (auto* p : params)
    {
        setFromHost (*p, p->getDefaultValue());
        before.push_back (p->getDefaultValue());
    }
    settle (*instance, 44100.0);

    Heard heard;
    for (auto* p : params)
        p->addListener (&heard);
    instance->setStateInformation (saved.getData(), (int) saved.getSize());
    settle (*instance, 44100.0);
    for (auto* p : params)
        p->removeListener (&heard);

    juce::StringArray problems, changed;
    for (int i = 0; i < params.size(); ++i)
    {
        auto* p = params[i];
        const float want = wanted[(size_t) i];
        if (std::abs (p->getValue() - want) > tolerance (*p))
            problems.add (p->getName (64) + " is " + juce::String (p->getValue()) + " at the host, not " + juce::String (want));
        if (std::abs (want - before[(size_t) i]) <= tolerance (*p))
            continue;
        const auto it = heard.last.find (p->getParameterIndex());
        if (it == heard.last.end() || std::abs (it->second - want) > tolerance (*p))
            problems.add ("the change of " + p->getName (64) + " did not reach the host's listeners");
        changed.add (p->getName (64));
    }
    if (changed.isEmpty())
        problems.add ("the restored state changed no parameter");
    if (! problems.isEmpty())
        return fail (joined (problems));
    return { true, "restoring its state, the plug-in moved " + joined (changed) + "; the host heard each and shows the values a fresh instance restores" };
}

CheckResult stateRoundTrip (const PluginUnderTest& plugin)
{
    auto first = plugin.open();
    for (auto* p : ownParameters (*first))
        if (! p->isBoolean())
            setFromHost (*p, 0.5f * (p->getDefaultValue() + otherValue (*p)));
    settle (*first, 44100.0);
    juce::MemoryBlock saved;
    first->getStateInformation (saved);
    const auto expected = freshRender (*first);

    auto second = plugin.open (44100.0, 512, false);
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    settle (*second, 44100.0);
    const auto got = freshRender (*second);
    juce::MemoryBlock savedAgain;
    second->getStateInformation (savedAgain);
    if (! sameSamples (expected, got))
        return fail ("a fresh instance with the saved state sounds different");
    if (peakOf (expected) < 1e-3f)
        return fail ("the rendering is silent");
    const auto blob = unwrapProcessorState (plugin, saved);
    if (blob != unwrapProcessorState (plugin, savedAgain))
        return fail ("the fresh instance saves a different state");
    return { true, juce::String ((int) saved.getSize()) + "-byte state (" + juce::String ((int) blob.getSize())
                       + " of the plug-in's own): a fresh instance renders it sample for sample and saves it back unchanged" };
}

CheckResult corruptState (const PluginUnderTest& plugin)
{
    // A damaged blob changes nothing: same sound and same saved state afterwards.
    auto instance = plugin.open();
    settle (*instance, 44100.0);
    juce::MemoryBlock saved;
    instance->getStateInformation (saved);
    const auto blob = unwrapProcessorState (plugin, saved);
    if (blob.isEmpty())
        return fail ("no state of the plug-in's own in the host state");
    const auto before = freshRender (*instance, 44100.0, 512, 0.5);

    juce::MemoryBlock noise (64), flipped (blob), cut (blob.getData(), blob.getSize() / 2);
    juce::Random random (7);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    flipped[flipped.getSize() / 2] ^= 0x5a;
    const std::pair<const char*, juce::MemoryBlock> damaged[] = { { "random bytes", noise }, { "one byte changed", flipped },
                                                                  { "cut in half", cut }, { "empty", {} } };
    juce::StringArray problems, names;
    for (const auto& [name, bad] : damaged)
    {
        const auto wrapped = wrapProcessorState (*instance, plugin, bad);
        instance->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
        settle (*instance, 44100.0);
        juce::MemoryBlock after;
        instance->getStateInformation (after);
        const auto out = freshRender (*instance, 44100.0, 512, 0.5);
        if (! allFinite (out) || ! sameSamples (out, before) || unwrapProcessorState (plugin, after) != blob)
            problems.add (juce::String (name) + " changed the plug-in");
        names.add (name);
    }
    if (! problems.isEmpty())
        return fail (joined (problems));
    return { true, joined (names) + ": refused, sound and state unchanged" };
}

CheckResult latency (const PluginUnderTest& plugin)
{
    // Untrained, so the equaliser is flat and the pulse keeps its shape: its peak marks the delay.
    auto instance = plugin.open (44100.0, 512, false);
    juce::StringArray figures, problems;
    for (const double rate : rates)
    {
        const int reported = preparedLatency (*instance, rate, 512);
        const int measured = measuredLatency (*instance, rate);
        figures.add (juce::String (rate / 1000.0, 1) + " kHz " + juce::String (reported));
        if (std::abs (measured - reported) > 1)
            problems.add (juce::String (rate / 1000.0, 1) + " kHz: reports " + juce::String (reported) + ", measured "
                          + juce::String (measured));
    }
    if (! problems.isEmpty())
        return fail (joined (problems));
    return { true, "reported = measured (+-1), untrained chain: " + joined (figures) };
}

CheckResult sampleRates (const PluginUnderTest& plugin)
{
    auto instance = plugin.open();
    juce::StringArray problems, done;
    for (const double rate : rates)
    {
        const auto in = testSignal ((int) rate, rate);
        prepare (*instance, rate, 512);
        const auto out = render (*instance, in, { 512 });
        const float peak = peakOf (out), rms = out.getRMSLevel (0, out.getNumSamples() / 2, out.getNumSamples() / 2);
        if (! (peak <= fullScale) || rms < 0.01f)
            problems.add (juce::String (rate) + " Hz: peak " + juce::String (peak) + ", RMS " + juce::String (rms));
        done.add (juce::String (rate / 1000.0, 1));
    }
    if (! problems.isEmpty())
        return fail (joined (problems));
    return { true, joined (done) + " kHz: sound out, finite, within full scale" };
}

CheckResult blockSizes (const PluginUnderTest& plugin)
{
    // The host's block size must not change the sound: every cut gives the same samples.
    constexpr double rate = 48000.0;
    auto instance = plugin.open (rate, 4096);
    const auto in = testSignal ((int) rate / 2, rate);
    prepare (*instance, rate, 4096);
    const auto reference = render (*instance, in, { 512 });
    std::vector<int> varying;
    juce::Random random (99);
    for (int i = 0; i < 200; ++i)
        varying.push_back (random.nextInt (8) == 0 ? 1 + random.nextInt (4096) : 1 + random.nextInt (300));
    const std::pair<juce::String, std::vector<int>> cuts[] = {
        { "1", { 1 } }, { "2", { 2 } }, { "3", { 3 } }, { "16", { 16 } }, { "64", { 64 } }, { "100", { 100 } },
        { "1000", { 1000 } }, { "4096", { 4096 } }, { "varying 1..4096", varying },
    };
    juce::StringArray problems, done;
    for (const auto& [name, sizes] : cuts)
    {
        prepare (*instance, rate, 4096);
        const auto out = render (*instance, in, sizes);
        if (! sameSamples (out, reference))
            problems.add (name);
        done.add (name);
    }
    if (! problems.isEmpty())
        return fail ("blocks of " + joined (problems) + " sound different from blocks of 512");
    return { true, "blocks of " + joined (done) + ": the same samples as blocks of 512" };
}

CheckResult busLayouts (const PluginUnderTest& plugin)
{
    using Set = juce::AudioChannelSet;
    const struct { const char* name; Set in, out; } layouts[] = {
        { "mono>mono", Set::mono(), Set::mono() },          { "mono>stereo", Set::mono(), Set::stereo() },
        { "stereo>stereo", Set::stereo(), Set::stereo() },  { "stereo>mono", Set::stereo(), Set::mono() },
        { "5.1>5.1", Set::create5point1(), Set::create5point1() },
    };
    auto instance = plugin.open();
    juce::StringArray accepted, refused, problems;
    for (const auto& l : layouts)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (l.in);
        layout.outputBuses.add (l.out);
        const auto before = instance->getBusesLayout();
        instance->releaseResources();
        if (! instance->setBusesLayout (layout))
        {
            refused.add (l.name);
            if (instance->getBusesLayout() != before)
                problems.add (juce::String (l.name) + " was refused but changed the layout");
            continue;
        }
        accepted.add (l.name);
        const auto out = freshRender (*instance, 44100.0, 512, 0.5);
        if (out.getNumChannels() != l.out.size() || ! allFinite (out) || peakOf (out) > fullScale)
            problems.add (juce::String (l.name) + ": bad output");
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            if (out.getRMSLevel (ch, 0, out.getNumSamples()) < 0.01f)
                problems.add (juce::String (l.name) + ": output " + juce::String (ch + 1) + " silent");
    }
    if (accepted.isEmpty() || refused.isEmpty())
        problems.add ("expected some layouts accepted and some refused");
    // After a refusal the plug-in still plays in the layout it had.
    if (! allFinite (freshRender (*instance, 44100.0, 512, 0.2)))
        problems.add ("no sound after a refused layout");
    if (! problems.isEmpty())
        return fail (joined (problems));
    return { true, "accepted " + joined (accepted) + "; refused " + joined (refused) };
}

CheckResult offline (const PluginUnderTest& plugin)
{
    auto instance = plugin.open();
    settle (*instance, 44100.0);
    const auto live = freshRender (*instance);
    instance->setNonRealtime (true);
    const auto rendered = freshRender (*instance);
    instance->setNonRealtime (false);
    if (! sameSamples (live, rendered))
        return fail ("non-realtime rendering sounds different from real time");
    return { true, "non-realtime rendering gives the real-time samples" };
}

CheckResult bypass (const PluginUnderTest& plugin)
{
    // Bypassed, each input comes out delayed by the reported latency, so the host keeps time. A
    // host may switch over at the next block; from there on the samples must be exact.
    auto instance = plugin.open();
    const int delay = preparedLatency (*instance, 44100.0, 512);
    const auto in = testSignal (22050, 44100.0);
    // JUCE's VST3 host switches the plug-in's own bypass for processBlockBypassed, its LV2 host
    // leaves that to the caller (lv2:enabled), as a DAW's mixer would.
    auto* bypassSwitch = instance->getBypassParameter();
    if (bypassSwitch == nullptr)
        return fail ("no bypass of the plug-in's own: the host would pass the input on early");
    setFromHost (*bypassSwitch, 1.0f);
    const auto out = render (*instance, in, { 512 }, true);
    setFromHost (*bypassSwitch, 0.0f);
    const int from = 2 * 512 + delay, numIn = instance->getTotalNumInputChannels();
    float worst = 0.0f;
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        for (int i = from; i < out.getNumSamples(); ++i)
        {
            // The signal is on input 1 only; a mono input is heard on every output.
            const float expected = ch == 0 || numIn == 1 ? in[(size_t) (i - delay)] : 0.0f;
            worst = std::max (worst, std::abs (out.getSample (ch, i) - expected));
        }
    if (! (worst < 1e-6f))
        return fail ("bypassed output differs from the input delayed by " + juce::String (delay) + " samples by up to "
                     + juce::String (worst));
    const auto after = render (*instance, in, { 512 });
    if (! allFinite (after) || after.getRMSLevel (0, 0, after.getNumSamples()) < 0.01f)
        return fail ("no sound after the bypass");
    return { true, "the input delayed by the reported " + juce::String (delay) + " samples; plays again after" };
}

CheckResult preparedAgain (const PluginUnderTest& plugin)
{
    auto instance = plugin.open();
    settle (*instance, 44100.0);
    const auto first = freshRender (*instance, 44100.0, 512);
    const int latency44 = preparedLatency (*instance, 44100.0, 512);
    const auto other = freshRender (*instance, 96000.0, 64);
    const int latency96 = preparedLatency (*instance, 96000.0, 64);
    const auto again = freshRender (*instance, 44100.0, 512);
    preparedLatency (*instance, 44100.0, 512);
    if (! allFinite (other) || other.getRMSLevel (0, 0, other.getNumSamples()) < 0.01f)
        return fail ("no sound at 96 kHz after 44.1 kHz");
    if (! sameSamples (first, again))
        return fail ("44.1 kHz after 96 kHz sounds different from the first time");
    if (instance->getLatencySamples() != latency44)
        return fail ("the latency did not come back with the rate");
    return { true, "44.1 kHz/512, 96 kHz/64, 44.1 kHz/512 again: same samples; latency " + juce::String (latency44)
                       + " -> " + juce::String (latency96) + " -> " + juce::String (latency44) };
}

CheckResult parameterThreads (const PluginUnderTest& plugin)
{
    // One thread plays as a device would while another moves every parameter at random.
    auto instance = plugin.open();
    prepare (*instance, 48000.0, 256);
    const auto params = ownParameters (*instance);
    if (params.isEmpty())
        return fail ("no parameters to move");
    std::atomic<bool> done { false };
    std::atomic<int> moves { 0 };
    float peak = 0.0f;
    bool finite = true;
    std::thread audio ([&]
    {
        const auto in = testSignal (48000, 48000.0);
        const auto until = juce::Time::getMillisecondCounterHiRes() + 1500.0;
        while (juce::Time::getMillisecondCounterHiRes() < until)
        {
            const auto out = render (*instance, in, { 256 });
            finite = finite && allFinite (out);
            peak = std::max (peak, peakOf (out));
        }
        done = true;
    });
    std::thread automation ([&]
    {
        juce::Random random (5);
        while (! done)
        {
            setFromHost (*params[random.nextInt (params.size())], random.nextFloat());
            ++moves;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });
    while (! done)
        pumpMessages (20);
    audio.join();
    automation.join();
    if (! finite || ! (peak <= fullScale))
        return fail ("output peak " + juce::String (peak, 6) + (finite ? "" : ", not finite"));
    return { true, juce::String (moves.load()) + " moves over 1.5 s of playing: finite, peak " + juce::String (peak, 2) };
}

CheckResult editor (const PluginUnderTest& plugin)
{
    auto instance = plugin.open();
    if (! instance->hasEditor())
        return fail ("no editor");
    juce::StringArray sizes;
    for (int round = 0; round < 3; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> view (instance->createEditorIfNeeded());
        if (view == nullptr)
            return fail ("the editor did not open in round " + juce::String (round + 1));
        juce::DocumentWindow window ("editor", juce::Colours::black, 0);
        window.setContentNonOwned (view.get(), true);
        window.setVisible (true);
        pumpMessages (400);
        if (view->getWidth() < 100 || view->getHeight() < 100)
            return fail ("the editor is " + juce::String (view->getWidth()) + " x " + juce::String (view->getHeight()));
        sizes.addIfNotAlreadyThere (juce::String (view->getWidth()) + " x " + juce::String (view->getHeight()));
        window.clearContentComponent();
        view.reset();
        pumpMessages (50);
    }
    return { true, "opened and closed 3 times, " + joined (sizes) };
}
} // namespace

const std::vector<Check>& allChecks()
{
    static const std::vector<Check> checks {
        { "description", describe },
        { "open and close", openAndClose },
        { "parameters", parameters },
        { "automation, host to plug-in", automationFromHost },
        { "automation, plug-in to host", automationToHost },
        { "state round trip", stateRoundTrip },
        { "corrupt state", corruptState },
        { "latency", latency },
        { "sample rates", sampleRates },
        { "block sizes", blockSizes },
        { "bus layouts", busLayouts },
        { "offline rendering", offline },
        { "bypass", bypass },
        { "prepare again", preparedAgain },
        { "parameters from another thread", parameterThreads },
        { "editor", editor, true },
    };
    return checks;
}
