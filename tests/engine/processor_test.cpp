#include "engine/PluginProcessor.h"
#include "engine/offline_render.h"
#include "support/trained_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace
{
std::unique_ptr<NewProjectAudioProcessor> makeProcessor (double rate, int block)
{
    auto p = std::make_unique<NewProjectAudioProcessor>();
    prepareForDevice (*p, rate, block);
    return p;
}

// Plays a mono signal through processBlock in blocks and returns channel 0 of the output.
std::vector<float> play (NewProjectAudioProcessor& p, const std::vector<float>& in, int block, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, (int) in.size());
    buffer.clear();
    buffer.copyFrom (0, 0, in.data(), (int) in.size());
    renderInBlocks (p, buffer, block);
    for (int ch = 1; ch < channels; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            EXPECT_EQ (buffer.getSample (ch, i), buffer.getSample (0, i));
    return std::vector<float> (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
}

float magnitudeAt (const BiquadObjExec& f, float w)
{
    const auto z1 = std::polar (1.0f, -w), z2 = z1 * z1;
    return std::abs ((f.b0 + f.b1 * z1 + f.b2 * z2) / (f.a0 + f.a1 * z1 + f.a2 * z2));
}

std::vector<float> sine (int n, float freq, float amp, double rate = 44100.0)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = amp * (float) std::sin (2.0 * M_PI * freq * i / rate);
    return x;
}
} // namespace

TEST (Processor, HostAnswers)
{
    auto p = std::make_unique<NewProjectAudioProcessor>();
    EXPECT_EQ (p->getName(), "Vandrel Quorvana");
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getTotalNumInputChannels(), 2);
    EXPECT_EQ (p->getTotalNumOutputChannels(), 2);

    EXPECT_EQ (p->getParameters().size(), 4);
    for (const auto* name : { "Distortion", "Detail", "Volume", "Model" })
    {
        bool found = false;
        for (auto* parameter : p->getParameters())
            found = found || parameter->getName (64) == name;
        EXPECT_TRUE (found) << name;
    }
    // What a host shows for a value reads back as that value, so typed-in values land.
    for (auto* parameter : p->getParameters())
        for (const float v : { 0.0f, 0.25f, 0.5f, 0.8f, 1.0f })
        {
            const auto text = parameter->getText (v, 64);
            EXPECT_EQ (parameter->getText (parameter->getValueForText (text), 64), text) << parameter->getName (64);
        }
    const juce::AudioProcessorParameter& volume = *p->volumeParameter;
    EXPECT_EQ (volume.getText (0.25f, 64), "-6.0");
    EXPECT_FLOAT_EQ (volume.getValueForText ("-6.0 dB"), 0.25f);
}

TEST (Processor, BusLayouts)
{
    auto p = std::make_unique<NewProjectAudioProcessor>();
    using Set = juce::AudioChannelSet;
    struct Row { Set in, out; bool ok; };
    const Row rows[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::disabled(), false },
    };
    for (const auto& r : rows)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (r.in);
        layout.outputBuses.add (r.out);
        EXPECT_EQ (p->isBusesLayoutSupported (layout), r.ok) << r.in.getDescription() << " -> " << r.out.getDescription();
    }
}

TEST (Processor, DryPathAt44100IsTheInputDelayedByTheRingsAndResamplers)
{
    auto p = makeProcessor (44100.0, 512);
    p->model.modelEnabled = 0;
    auto in = sine (44100, 440.0f, 0.3f);
    auto out = play (*p, in, 512, 1);
    // Each resampler at ratio 1 delays by 2 samples (its five-point history is centred), the rings
    // by 32 and the zero waiting in the input queue by 1.
    // The dry input then waits as long as the model chain takes, so the reported latency holds.
    const int delay = 32 + 4 + 1;
    ASSERT_EQ (p->getConversionLatency(), (double) delay);
    const size_t total = (size_t) p->getLatencySamples();
    EXPECT_GT (total, (size_t) delay);
    for (size_t i = total + 100; i < in.size(); i += 13)
        ASSERT_NEAR (out[i], in[i - total], 1e-5f) << i;
}

TEST (Processor, FirstFramesAreSilentAndOutputHasBlockLengthAtAnyRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 22050.0 })
        for (int block : { 1, 64, 512, 2048 })
        {
            auto p = makeProcessor (rate, block);
            p->model.modelEnabled = 0;
            auto in = sine ((int) rate / 4, 300.0f, 0.5f, rate);
            auto out = play (*p, in, block);
            ASSERT_EQ (out.size(), in.size());
            // After the start-up, the dry signal comes through at the same level.
            float peak = 0.0f;
            for (size_t i = out.size() / 2; i < out.size(); ++i)
                peak = std::max (peak, std::abs (out[i]));
            EXPECT_NEAR (peak, 0.5f, 0.03f) << rate << " " << block;
            EXPECT_GE ((int) p->conversion.inputRingWrite, 0);
            EXPECT_LT ((int) p->conversion.inputRingWrite, vq::ringSize);
        }
}

TEST (Processor, InternalCountAt48kHz)
{
    auto p = makeProcessor (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    p->processBlock (buffer, midi);
    // Every internal sample whose instant (j * 48000 / 44100 device samples) lies inside the
    // block: ceil (512 * 147 / 160) = 471, of which 29 whole frames.
    EXPECT_EQ (p->conversion.samplesIn, 471u);
    EXPECT_EQ (p->conversion.samplesFramed, 464u);
}

TEST (Processor, TwoInputsAreSummedButAMonoSourceSentToBothIsTakenOnce)
{
    // Hosts feed a mono track to both inputs: the level must be that of the mono source, as with
    // the mono layout or a silent second input. Different signals still add up, also where they
    // happen to meet for a sample.
    using Set = juce::AudioChannelSet;
    struct Row { const char* what; Set in; int block; float first, second; int meetEvery; bool once; };
    const Row rows[] = {
        { "mono layout", Set::mono(), 256, 1.0f, 0.0f, 0, true },
        { "silent second input", Set::stereo(), 256, 1.0f, 0.0f, 0, false },
        { "second input alone", Set::stereo(), 256, 0.0f, 1.0f, 0, false },
        { "same signal twice", Set::stereo(), 256, 1.0f, 1.0f, 0, true },
        { "same signal twice, 1-sample blocks", Set::stereo(), 1, 1.0f, 1.0f, 0, true },
        { "same signal twice, 4096-sample blocks", Set::stereo(), 4096, 1.0f, 1.0f, 0, true },
        { "the same sine a hair apart", Set::stereo(), 256, 1.0f, 0.999f, 0, false },
        { "sides that meet every 7th sample, 1-sample blocks", Set::stereo(), 1, 1.0f, 0.5f, 7, false },
    };
    const int length = 22050;
    for (const auto& r : rows)
    {
        auto p = std::make_unique<NewProjectAudioProcessor>();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (r.in);
        layout.outputBuses.add (Set::stereo());
        ASSERT_TRUE (p->setBusesLayout (layout)) << r.what;
        prepareForDevice (*p, 44100.0, r.block);
        p->model.modelEnabled = 0;

        juce::AudioBuffer<float> audio (2, length);
        std::vector<float> expected ((size_t) length);
        for (int i = 0; i < length; ++i)
        {
            const float v = 0.2f * (float) std::sin (2.0 * M_PI * 500.0 * i / 44100.0);
            const float a = r.first * v, b = r.meetEvery > 0 && i % r.meetEvery == 0 ? a : r.second * v;
            audio.setSample (0, i, a);
            audio.setSample (1, i, b);
            expected[(size_t) i] = r.once ? a : a + b;
        }
        renderInBlocks (*p, audio, r.block);
        // At 44.1 kHz the dry path is the input delayed by the reported latency.
        const int delay = p->getLatencySamples();
        float worst = 0.0f;
        for (int i = 4410; i < length; ++i)
            worst = std::max (worst, std::abs (audio.getSample (0, i) - expected[(size_t) (i - delay)]));
        EXPECT_LT (worst, 1e-5f) << r.what;
    }
}

TEST (Processor, BypassedTheInputComesOutAsLateAsTheProcessedSound)
{
    // A host compensates the reported latency for the plug-in whether it is on or bypassed.
    for (const double rate : { 44100.0, 96000.0 })
        for (const auto& in : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + in.getDescription());
            auto p = std::make_unique<NewProjectAudioProcessor>();
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (in);
            layout.outputBuses.add (juce::AudioChannelSet::stereo());
            ASSERT_TRUE (p->setBusesLayout (layout));
            prepareForDevice (*p, rate, 100);
            const int delay = p->getLatencySamples();
            ASSERT_GT (delay, 0);

            // The live path runs first: the bypass then starts from silence, not from what it played.
            auto live = sine (4000, 300.0f, 0.5f, rate);
            play (*p, live, 100);
            juce::MidiBuffer midi;
            const int length = 3000;
            juce::AudioBuffer<float> audio (2, length);
            for (int i = 0; i < length; ++i)
            {
                audio.setSample (0, i, 0.3f * (float) std::sin (0.01 * i));
                audio.setSample (1, i, in == juce::AudioChannelSet::mono() ? 0.0f : 0.2f * (float) std::cos (0.02 * i));
            }
            const juce::AudioBuffer<float> original (audio);
            for (int start = 0; start < length; start += 100)
            {
                juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, 100);
                p->processBlockBypassed (block, midi);
            }
            for (int ch = 0; ch < 2; ++ch)
            {
                const int from = in == juce::AudioChannelSet::mono() ? 0 : ch;
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ (audio.getSample (ch, i), i < delay ? 0.0f : original.getSample (from, i - delay)) << ch << " " << i;
            }
        }
}

TEST (Processor, OversizedBlocksAreProcessedInParts)
{
    auto p = makeProcessor (44100.0, 40000);
    p->model.modelEnabled = 0;
    auto in = sine (80000, 200.0f, 0.5f);
    auto out = play (*p, in, 40000);
    ASSERT_EQ (out.size(), in.size());
    const size_t delay = (size_t) p->getLatencySamples();
    for (size_t i = 1000; i < out.size(); i += 17)
        ASSERT_NEAR (out[i], in[i - delay], 1e-5f) << i;
}

TEST (Processor, PrepareAgainKeepsModelAndRestartsConversion)
{
    auto p = makeProcessor (44100.0, 512);
    std::vector<float> t (20000, 0.3f);
    ASSERT_TRUE (p->model.loadTrack (t.data(), 20000, "t"));
    p->model.regionStart = 100;
    p->model.regionEnd = 5000;
    p->model.inputTrim = 2.0f;
    play (*p, sine (4096, 100.0f, 0.1f), 512);
    p->setRateAndBufferSizeDetails (48000.0, 256);
    p->prepareToPlay (48000.0, 256);
    EXPECT_EQ (p->model.trackLength.load(), 20000);
    EXPECT_EQ (p->model.regionStart.load(), 100);
    EXPECT_EQ (p->model.inputTrim.load(), 2.0f);
    EXPECT_EQ (p->conversion.inputRingRead, vq::ringSize - 16);
    EXPECT_EQ (p->conversion.outputRingRead, vq::ringSize - 16);
    EXPECT_EQ (p->conversion.samplesIn, 0u);
    EXPECT_EQ (p->conversion.deviceRate, 48000);
}

// Frame-level behaviour of the renderer.
class Renderer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        p = std::make_unique<NewProjectAudioProcessor>();
        std::vector<float> t (20000);
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = (float) ((int) i % 200 - 100) / 100.0f;
        ASSERT_TRUE (p->model.loadTrack (t.data(), (uint32_t) t.size(), "ramp"));
    }
    // A varying input, frame after frame, and what the renderer makes of it.
    static float inputAt (int k) { return 0.3f * std::sin (0.05f * (float) k) + 0.01f * (float) (k % 16 - 8); }
    std::vector<float> renderFrames (int frames)
    {
        p->prepareToPlay (44100.0, 512);
        std::vector<float> out;
        for (int f = 0; f < frames; ++f)
        {
            for (int i = 0; i < 16; ++i)
                x[i] = inputAt (f * 16 + i);
            p->renderFrame (x, y);
            out.insert (out.end(), y, y + 16);
        }
        return out;
    }

    std::unique_ptr<NewProjectAudioProcessor> p;
    float x[16] {}, y[16] {};
};

TEST_F (Renderer, AFirstTrainingPlaysTheDryInputAndARetakeThePreviousModel)
{
    auto& m = p->model;
    m.isTraining = 1;
    const auto dry = renderFrames (40);
    const int d = p->getChainDelay();
    for (int k = d; k < (int) dry.size(); ++k)
        ASSERT_EQ (dry[(size_t) k], inputAt (k - d)) << k;
    // The input meter keeps following during training.
    EXPECT_GT (p->inputPeak.load(), 0.1f);

    fillTrainedTable (m, [] (int, int, int i) { return i == firLength - 1 ? 1.0f : 0.0f; });
    m.setModelParameters (57.2f, 198.9f);   // a model from an earlier training
    const auto model = renderFrames (40);
    int differing = 0;
    for (int k = d; k < (int) model.size(); ++k)
        differing += model[(size_t) k] != inputAt (k - d);
    EXPECT_GT (differing, 400);
}

TEST_F (Renderer, PeakMeterJumpsAndDecays)
{
    p->model.modelEnabled = 0;
    for (auto& v : x) v = 0.5f;
    p->renderFrame (x, y);
    const float afterFrame = p->inputPeak.load();
    EXPECT_NEAR (afterFrame, 0.5f * 0.9999f, 1e-6f);
    for (auto& v : x) v = 0.0f;
    for (int f = 0; f < 44100 / 16; ++f)
        p->renderFrame (x, y);
    EXPECT_NEAR (p->inputPeak.load(), 0.0061f, 0.0002f);
}

TEST_F (Renderer, CaptureAndCountStopAtCapacity)
{
    auto& q = p->model;
    for (int i = 0; i < 16; ++i) x[i] = 0.1f * (float) (i + 1);
    p->renderFrame (x, y); // not recording: nothing changes
    EXPECT_EQ (q.recordedSamples.load(), 0);
    EXPECT_EQ (q.recordingLevel.load(), 0.0f);

    q.startRecording();
    q.recordedSamples = 5291990;
    p->renderFrame (x, y);
    EXPECT_EQ (q.recordedSamples.load(), 5292000);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (q.recording[5291990 + i], x[i]);
    EXPECT_GT (q.recordingLevel.load(), 0.0f);
    EXPECT_TRUE (q.recordingIsFull());

    // Hours later, with nobody to stop it, the count has not moved.
    for (int f = 0; f < 1000; ++f)
        p->renderFrame (x, y);
    EXPECT_EQ (q.recordedSamples.load(), 5292000);
    EXPECT_EQ (q.isRecording.load(), 1);
}

TEST_F (Renderer, PlaybackStopsOrLoopsAtRegionEnd)
{
    auto& q = p->model;
    for (int loop : { 0, 1 })
    {
        q.modelEnabled = 0;
        q.loopPlayback = loop;
        q.regionStart = 100;
        q.regionEnd = 103;
        q.playPosition = 101;
        q.isPlaying = 1;
        q.trackVolume = 2.0f;
        p->prepareToPlay (44100.0, 512);
        for (int i = 0; i < 16; ++i) x[i] = 0.01f * (float) i;
        std::vector<float> out;
        for (int f = 0; f < 8; ++f)
        {
            p->renderFrame (x, y);
            out.insert (out.end(), y, y + 16);
            if (f == 0)
            {
                EXPECT_EQ (q.isPlaying.load(), loop);
                EXPECT_EQ (q.playPosition.load(), loop ? 101 + 16 - 15 : 101);
            }
        }
        // The track comes out as late as the dry input and the model do.
        const int d = p->getChainDelay();
        const int order[] = { 101, 102, 100 };
        for (int k = d; k < (int) out.size(); ++k)
        {
            const int j = k - d;
            if (loop == 1 || j < 3)
                EXPECT_EQ (out[(size_t) k], q.track[order[j % 3]] * 2.0f) << loop << " " << j;
            else
                EXPECT_EQ (out[(size_t) k], x[j % 16]) << j;
        }
    }
}

// The spectrum view compares the player with the reference: frames that play the track itself
// would read as a perfect match, so the tap skips them and picks up the player again after.
TEST_F (Renderer, TheSpectrumTapHearsThePlayerNotTheTrack)
{
    auto& q = p->model;
    q.modelEnabled = 0;
    q.loopPlayback = 1;
    p->prepareToPlay (44100.0, 512);
    p->outputTap.open = true;
    uint32_t readCount = 0;
    std::vector<float> got (OutputTap::size);
    auto heard = [&] (int frames) {
        for (int f = 0; f < frames; ++f)
        {
            std::fill (x, x + 16, 0.25f);
            p->renderFrame (x, y);
        }
        return OutputTap_read (p->outputTap, readCount, got.data(), (int) got.size());
    };
    const int settle = p->getChainDelay() / 16 + 2;   // the track reaches the output this late
    EXPECT_EQ (heard (8), 8 * 16);
    q.isPlaying = 1;
    heard (settle);
    EXPECT_EQ (heard (8), 0);
    q.isPlaying = 0;
    heard (settle);
    EXPECT_EQ (heard (8), 8 * 16);
    EXPECT_EQ (got[0], 0.25f);
}

TEST_F (Renderer, DryOutputIsTheInputDelayedAsLongAsTheChain)
{
    p->model.modelEnabled = 0;
    const auto out = renderFrames (20);
    const int d = p->getChainDelay();
    EXPECT_GT (d, 16);
    for (int k = 0; k < (int) out.size(); ++k)
        ASSERT_EQ (out[(size_t) k], k < d ? 0.0f : inputAt (k - d)) << k;
}

TEST_F (Renderer, HardDriveSaturatesTheWaveshaper)
{
    auto& q = p->model;
    // A trained model whose equaliser is a one-sample delay, played at full drive.
    fillTrainedTable (q, [] (int, int, int i) { return i == firLength - 1 ? 1.0f : 0.0f; });
    q.setModelParameters (70000.0f, 60.0f);

    // A full-scale square wave: the shaper sits at 1.5 on the high half and -0.5 on the low
    // half; once the 40 Hz high-pass has removed the mean, the output is a square of about +-1.
    auto square = [] (int n) { return (n / 50) % 2 == 0 ? 1.0f : -1.0f; };
    for (int f = 0; f < 2000; ++f)
    {
        for (int i = 0; i < 16; ++i)
            x[i] = square (f * 16 + i);
        p->renderFrame (x, y);
    }
    EXPECT_EQ (q.runningDrive, 70000.0f);
    float peak = 0.0f;
    int nearOne = 0;
    for (int f = 0; f < 100; ++f)
    {
        for (int i = 0; i < 16; ++i)
            x[i] = square (f * 16 + i);
        p->renderFrame (x, y);
        for (float v : y)
        {
            peak = std::max (peak, std::abs (v));
            nearOne += std::abs (std::abs (v) - 1.0f) < 0.15f ? 1 : 0;
        }
    }
    EXPECT_GT (peak, 0.95f);
    EXPECT_LT (peak, 1.6f);   // the half-band filters ring on the square's edges
    EXPECT_GT (nearOne, 1600 * 8 / 10);
}

namespace
{
// Lag (in device samples) at which the output best matches the input, searched near a guess,
// over a window starting at `from`; also the largest difference at that lag.
int bestLag (const std::vector<float>& in, const std::vector<float>& out, size_t from, size_t length, float& maxError)
{
    int best = 0;
    double bestError = 1e30;
    for (int lag = 0; lag < 400; ++lag)
    {
        double e = 0;
        for (size_t i = from; i < from + length; ++i)
            e += std::pow ((double) out[i] - in[i - (size_t) lag], 2.0);
        if (e < bestError)
            bestError = e, best = lag;
    }
    maxError = 0;
    for (size_t i = from; i < from + length; ++i)
        maxError = std::max (maxError, std::abs (out[i] - in[i - (size_t) best]));
    return best;
}
} // namespace

TEST (Processor, ConversionKeepsCountsAndLatencyAtEveryRateAndBlockSize)
{
    struct Row { double rate; std::vector<int> blocks; double seconds; };
    const Row rows[] = {
        { 44100.0, { 64 }, 3.0 }, { 44100.0, { 4096 }, 3.0 }, { 48000.0, { 512 }, 3.0 },
        { 48000.0, { 37, 480, 1, 1023, 256, 4096, 5 }, 200.0 },   // several minutes, irregular
        { 96000.0, { 64 }, 3.0 }, { 96000.0, { 4096, 333 }, 3.0 },
    };
    for (const auto& r : rows)
    {
        auto p = makeProcessor (r.rate, r.blocks[0]);
        p->model.modelEnabled = 0;
        auto in = sine ((int) (r.rate * r.seconds), 97.0f, 0.5f, r.rate);
        std::vector<float> out;
        out.reserve (in.size());
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, 4096);
        size_t start = 0;
        for (size_t b = 0; start < in.size(); ++b)
        {
            const int n = (int) std::min<size_t> ((size_t) r.blocks[b % r.blocks.size()], in.size() - start);
            buffer.setSize (2, n, false, false, true);
            buffer.clear();
            buffer.copyFrom (0, 0, in.data() + start, n);
            p->processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
            start += (size_t) n;
            // 16 to 31 converted samples wait for framing at the end of every block.
            const uint32_t waiting = p->conversion.samplesIn - p->conversion.samplesFramed;
            ASSERT_LT (waiting, 16u) << r.rate;
        }
        ASSERT_EQ (out.size(), in.size());

        // The same fixed delay at the start and at the end: the two rates never drift apart.
        const size_t window = (size_t) r.rate / 5;
        float errorStart = 0, errorEnd = 0;
        const int lagStart = bestLag (in, out, (size_t) r.rate / 2, window, errorStart);
        const int lagEnd = bestLag (in, out, in.size() - window - 1, window, errorEnd);
        EXPECT_EQ (lagStart, lagEnd) << r.rate << " Hz, " << r.blocks.size() << " block sizes";
        EXPECT_LT (errorEnd, 0.02f) << r.rate;
        EXPECT_NEAR (lagStart, p->getLatencySamples(), 3) << r.rate;
    }
}

TEST (Processor, OutputDoesNotDependOnHowTheHostCutsTheBlocks)
{
    // The same signal in 512-sample blocks, in single samples and in irregular blocks (up to
    // 8192, which take several passes) gives the same output to the last bit, with the model on:
    // the ratio and the interpolators' positions carry over, so a block boundary changes nothing.
    // A one-sample block used to drop its input.
    const std::vector<int> irregular = { 1, 7, 480, 1, 1, 33, 8192, 2, 511, 13 };
    for (double rate : { 48000.0, 8000.0 })
    {
        auto in = sine ((int) (rate * 1.5), 200.0f, 0.5f, rate);
        auto reference = makeProcessor (rate, 512);
        const auto expected = play (*reference, in, 512);
        float peak = 0.0f;
        for (size_t i = expected.size() / 2; i < expected.size(); ++i)
            peak = std::max (peak, std::abs (expected[i]));
        EXPECT_GT (peak, 0.01f) << rate;   // the model's output is there to compare

        for (int pattern : { 0, 1 })
        {
            auto p = makeProcessor (rate, 512);
            std::vector<float> out;
            juce::MidiBuffer midi;
            juce::AudioBuffer<float> buffer (2, 8192);
            for (size_t start = 0, b = 0; start < in.size(); ++b)
            {
                const int want = pattern == 0 ? 1 : irregular[b % irregular.size()];
                const int n = (int) std::min<size_t> ((size_t) want, in.size() - start);
                buffer.setSize (2, n, false, false, true);
                buffer.clear();
                buffer.copyFrom (0, 0, in.data() + start, n);
                p->processBlock (buffer, midi);
                out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
                start += (size_t) n;
            }
            ASSERT_EQ (out.size(), expected.size());
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ (out[i], expected[i]) << rate << " Hz, pattern " << pattern << ", sample " << i;
        }
    }
}

TEST (Processor, NonFiniteInputNeverPoisonsTheChainOrTheRecording)
{
    // One bad sample from the host, in each kind, while recording through a trained model.
    // The largest finite values overflow in the rate converters' sums.
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 2.0e38f, -std::numeric_limits<float>::max() };
    for (const float b : bad)
    {
        SCOPED_TRACE (b);
        for (const auto& [enabled, rate] : { std::pair (1, 48000.0), std::pair (0, 48000.0), std::pair (0, 44100.0) })
        {
            auto p = makeProcessor (rate, 256);
            auto& m = p->model;
            fillTrainedTable (m, [] (int, int, int i) { return i == firLength - 1 ? 1.0f : 0.0f; });
            m.setModelParameters (57.2f, 198.9f);
            m.modelEnabled = enabled;
            m.startRecording();
            auto in = sine ((int) rate, 220.0f, 0.3f, rate);
            in[1000] = b;
            const auto out = play (*p, in, 256);
            for (float v : out)
                ASSERT_TRUE (std::isfinite (v));
            // Still sounding at the end: the chain did not go dead.
            float tail = 0.0f;
            for (size_t i = out.size() - 4800; i < out.size(); ++i)
                tail = std::max (tail, std::abs (out[i]));
            EXPECT_GT (tail, 0.01f) << "model " << enabled;
            for (int i = 0; i < m.recordedSamples.load(); ++i)
                ASSERT_TRUE (std::isfinite (m.recording[i])) << i;
        }
    }
}

TEST_F (Renderer, ANonFiniteChainStateIsClearedAtTheNextFrame)
{
    fillTrainedTable (p->model, [] (int, int, int i) { return i == firLength - 1 ? 1.0f : 0.0f; });
    p->model.setModelParameters (57.2f, 198.9f);
    for (auto& v : x) v = 0.2f;
    p->renderFrame (x, y);
    p->model.preLowPass.s1 = std::numeric_limits<float>::quiet_NaN();   // however it got there
    p->model.matchFir.ring[3] = std::numeric_limits<float>::infinity();
    float loudest = 0.0f;
    for (int f = 0; f < 200; ++f)
    {
        for (int i = 0; i < 16; ++i)
            x[i] = 0.2f * std::sin (0.3f * (float) (f * 16 + i));
        p->renderFrame (x, y);
        for (float v : y)
        {
            ASSERT_TRUE (std::isfinite (v)) << f;
            if (f > 100)
                loudest = std::max (loudest, std::abs (v));
        }
    }
    EXPECT_GT (loudest, 0.01f);
}

// A trained table plays every cell at about the same level: a cell of low drive, whose
// waveshaper stays nearly linear, gets taps of high gain, and so does a cell whose pre-high-pass
// takes the low notes out. Jumping there in one step (a host's automation or a click on a slider
// may) used to let those taps meet the samples still in the ring that were made under the old
// design: 20 to 45 dB too loud for a few tens of milliseconds. No jump may play louder than the
// settings it leaves and lands on, and the landing cell's taps all run once the handover is done.
TEST_F (Renderer, AJumpOfTheParametersNeverPlaysLouderThanItsEnds)
{
    constexpr float amplitude = 0.3f;
    struct Jump { float distortion, detail, toDistortion, toDetail, hz; };
    const Jump jumps[] = {
        { 1.0f, 0.5f, 0.0f, 0.5f, 200.0f }, { 0.8f, 0.5f, 0.1f, 0.5f, 200.0f },
        { 0.0f, 0.5f, 1.0f, 0.5f, 200.0f }, { 0.2f, 0.5f, 0.9f, 0.5f, 200.0f },
        { 0.1f, 0.3f, 0.1f, 0.6f, 82.0f },  { 0.1f, 0.0f, 0.1f, 1.0f, 82.0f },
        { 0.0f, 0.0f, 0.0f, 1.0f, 82.0f },  { 0.0f, 1.0f, 0.0f, 0.0f, 82.0f },
        { 1.0f, 0.0f, 0.0f, 1.0f, 82.0f },  { 0.0f, 1.0f, 1.0f, 0.0f, 82.0f },
    };
    p->limitOutput = false;
    for (const auto& jump : jumps)
    {
        SCOPED_TRACE (testing::Message() << "Distortion " << jump.distortion << " to " << jump.toDistortion << ", Detail "
                                         << jump.detail << " to " << jump.toDetail << ", " << jump.hz << " Hz");
        // A decaying response over a few hundred lags, at the gain that levels the cell's
        // shaping of the test tone after its pre-high-pass (the last coefficient weighs the
        // newest sample).
        const float w = 2.0f * (float) M_PI * jump.hz / 44100.0f;
        fillTrainedTable (p->model, [w] (int r, int c, int i) {
            const float drive = vq::driveForPosition ((float) r / 31.0f);
            const auto highPass = BiquadObjExec_make (biquadType::highPass, vq::frequencyForPosition ((float) c / 15.0f));
            const float level = std::min (1.0f, drive * amplitude * magnitudeAt (highPass, w));
            const int lag = firLength - i;
            return i < firFrame ? 0.0f : 0.02f * std::exp (-(float) lag / 60.0f) / level;
        });
        auto setTo = [this] (float distortion, float detail) {
            p->model.setModelParameters (vq::driveForPosition (distortion), vq::frequencyForPosition (detail));
        };
        setTo (jump.distortion, jump.detail);
        p->prepareToPlay (44100.0, 512);
        auto play = [this, w] (int firstFrame, int frames) {
            float peak = 0.0f;
            for (int f = firstFrame; f < firstFrame + frames; ++f)
            {
                for (int i = 0; i < 16; ++i)
                    x[i] = amplitude * std::sin (w * (float) (f * 16 + i));
                p->renderFrame (x, y);
                for (float v : y)
                    peak = std::max (peak, std::abs (v));
            }
            return peak;
        };
        play (0, 1000);
        const float left = play (1000, 400);   // the last 0.15 s at the first setting
        setTo (jump.toDistortion, jump.toDetail);
        const float transition = play (1400, 276);   // the first 0.1 s after the jump
        const float landed = play (1676, 800);
        // A jump may overshoot a little as the shaping's mean steps (the taps taking over at once
        // gave 17 dB on a jump of Distortion down, 20 to 46 dB on a jump of Detail up here).
        const float ends = std::max (left, landed);
        EXPECT_LE (transition, ends * 1.41f) << 20.0f * std::log10 (transition / ends) << " dB over";
        const auto design = p->model.getPublishedDesign();
        for (int i = 0; i < firLength; ++i)
            ASSERT_EQ (p->model.matchFir.coefficients[i], design.firTaps[i]) << i;
    }
}

// Through processBlock, so the stage after the output's rate converter is in the path.
TEST (Processor, SafetyStageBoundsModelAndTrackButNotTheDryPath)
{
    std::vector<float> t (20000);
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = (float) ((int) i % 200 - 100) / 100.0f;
    // At 48 kHz the output's interpolator overshoots the ramp's edges: the stage holds that
    // under full scale too.
    struct Row { const char* name; int enabled, playing; bool limit; float atMost, atMostConverted, atLeast; };
    const Row rows[] = {
        { "model, limited", 1, 0, true, safetyCeiling, safetyCeiling, 0.5f },
        { "model, unlimited", 1, 0, false, 1.0e9f, 1.0e9f, 10.0f },
        { "dry, as it came", 0, 0, true, 1.5f, 1.51f, 1.49f },
        { "track below full scale, untouched", 0, 1, true, 0.75f, safetyThreshold, 0.75f },
    };
    for (const double rate : { 44100.0, 48000.0 })
        for (const auto& r : rows)
        {
            SCOPED_TRACE (testing::Message() << r.name << " at " << rate << " Hz");
            auto p = makeProcessor (rate, 512);
            auto& m = p->model;
            ASSERT_TRUE (m.loadTrack (t.data(), (uint32_t) t.size(), "ramp"));
            fillTrainedTable (m, [] (int, int, int i) { return i == firLength - 1 ? 300.0f : 0.0f; });   // a model that blasts
            m.setModelParameters (57.2f, 198.9f);
            m.trackVolume = 3.0f;   // a track peaking at 0.25 comes out at 0.75
            p->limitOutput = r.limit;
            m.modelEnabled = r.enabled;
            m.isPlaying = r.playing;
            m.loopPlayback = 1;
            const auto out = play (*p, sine ((int) rate / 4, 1403.0f * (float) (rate / 44100.0), 1.5f, rate), 512);
            float loudest = 0.0f;
            for (float v : out)
                loudest = std::max (loudest, std::abs (v));
            EXPECT_LE (loudest, rate == 44100.0 ? r.atMost : r.atMostConverted);
            EXPECT_GE (loudest, r.atLeast);
        }
}

// The model's last frames still wait in the output's converter when it is switched off: the
// block that lets them out is guarded too, however many frames that block renders.
TEST (Processor, SafetyStageGuardsTheModelsLastSamplesAfterItIsSwitchedOff)
{
    for (const double rate : { 44100.0, 48000.0 })
        for (const int block : { 16, 64, 256, 512 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, block " << block);
            auto p = makeProcessor (rate, block);
            auto& m = p->model;
            fillTrainedTable (m, [] (int, int, int i) { return i == firLength - 1 ? 300.0f : 0.0f; });   // a model that blasts
            m.setModelParameters (57.2f, 198.9f);
            // A dry input well under full scale, so only the model's samples can pass it.
            const auto in = sine (block * 64, 1403.0f * (float) (rate / 44100.0), 0.5f, rate);
            juce::AudioBuffer<float> buffer (2, block);
            float loudest = 0.0f;
            for (int b = 0; b < 64; ++b)
            {
                m.modelEnabled = (b / 4) % 2 == 0 ? 1 : 0;   // off and on again every four blocks
                buffer.clear();
                buffer.copyFrom (0, 0, in.data() + b * block, block);
                juce::MidiBuffer midi;
                p->processBlock (buffer, midi);
                for (int i = 0; i < block; ++i)
                    loudest = std::max (loudest, std::abs (buffer.getSample (0, i)));
            }
            EXPECT_LE (loudest, safetyThreshold);
            EXPECT_GE (loudest, 0.9f);   // the model did sound
        }
}

TEST (Processor, ReportedLatencyIsTheMeasuredDelayWithTheModelOnOrOff)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const int block : { 64, 256, 512, 1000 })
            for (const int enabled : { 1, 0 })
            {
                SCOPED_TRACE (juce::String (rate) + " Hz, block " + juce::String (block) + (enabled ? ", model" : ", dry"));
                auto p = makeProcessor (rate, block);
                fillTrainedTable (p->model, [] (int, int, int i) { return i == firLength - 1 ? 1.0f : 0.0f; });
                p->model.setModelParameters (vq::minDrive, vq::minDetailFrequency);
                p->model.modelEnabled = enabled;
                std::vector<float> in ((size_t) (rate / 4), 0.0f);
                const size_t at = 3000;
                in[at] = 0.1f;
                const auto out = play (*p, in, block);
                size_t loudest = 0;
                for (size_t i = 0; i < out.size(); ++i)
                    if (std::abs (out[i]) > std::abs (out[loudest]))
                        loudest = i;
                EXPECT_NEAR ((double) loudest - (double) at, (double) p->getLatencySamples(), 1.0);
                if (block == 512 && enabled)
                    std::printf ("latency at %.0f Hz: %d samples\n", rate, p->getLatencySamples());
            }
}
