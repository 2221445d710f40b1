#include "engine/PluginProcessor.h"
#include "engine/vector_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>

NewProjectAudioProcessor::EditorFactory NewProjectAudioProcessor::editorFactory = nullptr;

NewProjectAudioProcessor::NewProjectAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      oversampler (1)
{
    using Stage = juce::dsp::Oversampling<float>;
    oversampler.setUsingIntegerLatency (true);
    oversampler.addOversamplingStage (Stage::filterHalfBandFIREquiripple, 0.06f, -70.0f, 0.075f, -60.0f);
    oversampler.addOversamplingStage (Stage::filterHalfBandFIREquiripple, 0.12f, -62.0f, 0.15f, -52.0f);
    oversampler.addOversamplingStage (Stage::filterHalfBandFIREquiripple, 0.12f, -54.0f, 0.15f, -44.0f);
    oversampler.addOversamplingStage (Stage::filterHalfBandFIREquiripple, 0.12f, -46.0f, 0.15f, -36.0f);
    oversampler.initProcessing (vq::frameSize);
}

NewProjectAudioProcessor::~NewProjectAudioProcessor() = default;

juce::AudioProcessorEditor* NewProjectAudioProcessor::createEditor()
{
    return editorFactory != nullptr ? editorFactory (*this) : nullptr;
}

bool NewProjectAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

void NewProjectAudioProcessor::prepareToPlay (double sampleRate, int)
{
    RateConverter_reset (conversion, sampleRate);
}

void NewProjectAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // A host may hand fewer channels than the layout names; never index past the buffer.
    const int numIn = std::min (getTotalNumInputChannels(), buffer.getNumChannels());
    const int numOut = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());
    const int n = buffer.getNumSamples();

    for (int ch = numIn; ch < numOut; ++ch)
        buffer.clear (ch, 0, n);

    const double rate = getSampleRate();
    if (! (rate > 0.0) || n <= 0 || numIn < 1 || numOut < 1)
        return;
    // A rate set without a new prepareToPlay still gets its own ratio (the reset allocates nothing).
    if (conversion.requestedRate != rate)
        RateConverter_reset (conversion, rate);

    processInternal (buffer, n, numIn, numOut);
}

void NewProjectAudioProcessor::processInternal (juce::AudioBuffer<float>& buffer, int n, int numIn, int numOut) noexcept
{
    float* mono = buffer.getWritePointer (0);
    if (numIn >= 2)
        juce::FloatVectorOperations::add (mono, buffer.getReadPointer (1), n);

    RateConverter_process (conversion, mono, n, [this] (const float* x, float* y) { renderFrame (x, y); });

    for (int ch = 1; ch < numOut; ++ch)
        buffer.copyFrom (ch, 0, mono, n);
}

static inline float followPeak (float peak, const float* s, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float a = std::abs (s[i]);
        peak = peak < a ? a : peak * 0.9999f;
    }
    return peak;
}

void NewProjectAudioProcessor::renderFrame (const float* x, float* y) noexcept
{
    constexpr int F = vq::frameSize;
    auto& q = model;
    q.beginFrame();

    inputPeak.store (followPeak (inputPeak.load (std::memory_order_relaxed), x, F), std::memory_order_relaxed);

    if (q.isRecording.load() != 0)
    {
        const int base = q.recordedSamples.load (std::memory_order_relaxed);
        float level = q.recordingLevel.load (std::memory_order_relaxed);
        for (int i = 0; i < F; ++i)
        {
            if (base + i >= vq::recordingCapacity)
                break;
            q.recording[base + i] = x[i];
            const float a = std::abs (x[i]);
            level = level < a ? level * 0.995f + a * 0.004999995f : level * 0.9995f;
        }
        q.recordingLevel.store (level, std::memory_order_relaxed);
        q.recordedSamples.store (base + F, std::memory_order_relaxed);
    }

    if (q.isTraining.load() != 0)
    {
        std::fill (y, y + F, 0.0f);
    }
    else
    {
        q.pullChainDesign();

        float g[F];
        const float trim = q.inputTrim.load (std::memory_order_relaxed);
        for (int i = 0; i < F; ++i)
            g[i] = (x[i] * trim) * q.runningDrive;
        BiquadObjExec_run (q.preHighPass, g, F);
        BiquadObjExec_run (q.preLowPass, g, F);

        float* frame = frameBuffer.getWritePointer (0);
        std::memcpy (frame, g, sizeof (g));
        juce::dsp::AudioBlock<float> block (frameBuffer);
        auto up = oversampler.processSamplesUp (block);
        float* u = up.getChannelPointer (0);
        const int upCount = (int) up.getNumSamples();
        vq::simd::tanhInPlace (u, upCount);   // within 1e-6 of std::tanh, four at a time
        for (int i = 0; i < upCount; ++i)
            u[i] = u[i] * 0.5f * u[i] + u[i];
        oversampler.processSamplesDown (block);

        float m[F];
        std::memcpy (m, frame, sizeof (m));
        BiquadObjExec_run (q.postHighPass, m, F);
        FIRExecObj_process (q.matchFir, m, m);

        int p = q.isPlaying.load (std::memory_order_relaxed);
        const int length = q.trackLength.load();
        if (length <= 0 || q.trackBusy.load() != 0)
            p = 0; // a track being replaced is never read
        const int enabled = q.modelEnabled.load (std::memory_order_relaxed);
        const float trackGain = q.trackVolume.load (std::memory_order_relaxed);
        const float outGain = q.outputVolume.load (std::memory_order_relaxed);
        const int regionStart = q.regionStart.load (std::memory_order_relaxed);
        const int regionEnd = q.regionEnd.load (std::memory_order_relaxed);
        int position = q.playPosition.load (std::memory_order_relaxed);
        const int startPosition = position;

        for (int i = 0; i < F; ++i)
        {
            if (p != 0)
            {
                if (position >= regionEnd)
                {
                    position = regionStart;
                    if (q.loopPlayback.load (std::memory_order_relaxed) == 0)
                    {
                        q.isPlaying.store (0, std::memory_order_relaxed);
                        p = 0;
                    }
                }
                const int index = (position >= 0 && position < length) ? position : 0;
                y[i] = q.track[index] * trackGain;
                ++position;
            }
            else if (enabled != 0)
            {
                y[i] = m[i] * outGain;
            }
            else
            {
                y[i] = x[i];
            }
        }
        // Only store when playback moved it, so a seek from the window is not overwritten.
        int expected = startPosition;
        if (position != startPosition)
            q.playPosition.compare_exchange_strong (expected, position, std::memory_order_relaxed);
    }

    outputPeak.store (followPeak (outputPeak.load (std::memory_order_relaxed), y, F), std::memory_order_relaxed);
    q.endFrame();
}
