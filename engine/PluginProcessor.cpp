#include "engine/PluginProcessor.h"
#include "engine/safety_limiter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

NewProjectAudioProcessor::EditorFactory NewProjectAudioProcessor::editorFactory = nullptr;

NewProjectAudioProcessor::NewProjectAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      oversampler (Oversampler_make (oversamplingStages, (int) std::size (oversamplingStages), vq::frameSize,
                                     LiveKernels_widest()))
{
    const auto volumeText = juce::AudioParameterFloatAttributes()
                                .withLabel ("dB")
                                .withStringFromValueFunction ([] (float p, int) { return juce::String (vq::volumeDbForPosition (p), 1); })
                                .withValueFromStringFunction ([] (const juce::String& text) { return vq::volumePositionForDb (text.getFloatValue()); });
    addParameter (distortionParameter = new juce::AudioParameterFloat (juce::ParameterID ("distortion", 1), "Distortion",
                                                                       juce::NormalisableRange<float> (0.0f, 1.0f),
                                                                       vq::positionForDrive (1.0f)));
    addParameter (detailParameter = new juce::AudioParameterFloat (juce::ParameterID ("detail", 1), "Detail",
                                                                   juce::NormalisableRange<float> (0.0f, 1.0f),
                                                                   vq::positionForFrequency (400.0f)));
    addParameter (volumeParameter = new juce::AudioParameterFloat (juce::ParameterID ("volume", 1), "Volume",
                                                                   juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f, volumeText));
    addParameter (modelParameter = new juce::AudioParameterBool (juce::ParameterID ("model", 1), "Model", true));
    for (auto* parameter : getParameters())
        parameter->addListener (&hostChanges);
    lastParameters = parameterPositions();
    lastEngine = enginePositions();
    updateLatency();
    service.startThread();
}

NewProjectAudioProcessor::~NewProjectAudioProcessor()
{
    for (auto* parameter : getParameters())
        parameter->removeListener (&hostChanges);
    service.signalThreadShouldExit();
    model.controlsChanged.post();
    service.stopThread (-1);
    stopBackgroundWork();
}

juce::AudioProcessorEditor* NewProjectAudioProcessor::createEditor()
{
    return editorFactory != nullptr ? editorFactory (*this) : nullptr;
}

bool NewProjectAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Stereo in and out by default; a guitar is a mono source, so mono in to either output too.
    const auto in = layouts.getMainInputChannelSet(), out = layouts.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    return (out == stereo && (in == stereo || in == mono)) || (out == mono && in == mono);
}

void NewProjectAudioProcessor::prepareToPlay (double sampleRate, int)
{
    resetConversion (sampleRate);
    clearChainState();
    std::fill (&alignRing[0][0], &alignRing[0][0] + alignSize * 3, 0.0f);
    alignWrite = 0;
    bypassDelay = {};
    updateLatency();
}

void NewProjectAudioProcessor::resetConversion (double rate) noexcept
{
    RateConverter_reset (conversion, rate);
    SafetyLimiter_reset (outputLimiter, rate);
    guardLeft = 0;
}

void NewProjectAudioProcessor::updateLatency() noexcept
{
    // The chain delays by the oversampler's filters plus the FIR's one sample (its first tap
    // meets the previous sample); the minimum-phase response itself counts as no delay.
    alignDelay = std::clamp ((int) std::lround (Oversampler_latency (oversampler)) + 1, 0, alignSize - 1);
    // Linear-phase filters: their whole response spans twice their delay.
    model.oversamplerSpan = 2 * (int) std::ceil (Oversampler_latency (oversampler));
    const double rate = getSampleRate() > 0.0 ? getSampleRate() : (double) vq::internalRate;
    setLatencySamples ((int) std::lround (getConversionLatency() + alignDelay * rate / vq::internalRate)
                       + outputLimiter.lookAhead);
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
        resetConversion (rate);

    processInternal (buffer, n, numIn, numOut);
    noticeEngineChanges();
}

void NewProjectAudioProcessor::noticeEngineChanges() noexcept
{
    const float volume = model.outputVolume.load (std::memory_order_relaxed);
    const float drive = model.driveGain.load (std::memory_order_relaxed);
    const int32_t enabled = model.modelEnabled.load (std::memory_order_relaxed);
    if (volume != seenVolume || drive != seenDrive || enabled != seenEnabled)
    {
        seenVolume = volume;
        seenDrive = drive;
        seenEnabled = enabled;
        model.controlsChanged.post();
    }
}

void NewProjectAudioProcessor::processInternal (juce::AudioBuffer<float>& buffer, int n, int numIn, int numOut) noexcept
{
    float* mono = buffer.getWritePointer (0);
    if (numIn >= 2)
        InputFold_process (inputFold, mono, buffer.getReadPointer (1), n);

    soundedInBlock = false;
    // Frames the model made before this block may still wait in the output's converter; a block
    // that renders more than guardSpan new samples would otherwise count them down unguarded.
    const bool guardedBefore = guardLeft > 0;
    RateConverter_process (conversion, mono, n, [this] (const float* x, float* y) { renderFrame (x, y); });

    // The last stage before the speakers, after every conversion, so nothing can overshoot after
    // it. Only where the model or the track may sound; the dry input alone passes as it came.
    const uint32_t reducedBefore = outputLimiter.reducedBlocks;
    SafetyLimiter_process (outputLimiter, mono, n, soundedInBlock || guardedBefore || guardLeft > 0, limitOutput.load (std::memory_order_relaxed));
    if (outputLimiter.reducedBlocks != reducedBefore)
        limitedBlocks.fetch_add (1, std::memory_order_relaxed);

    for (int ch = 1; ch < numOut; ++ch)
        buffer.copyFrom (ch, 0, mono, n);
}

bool NewProjectAudioProcessor::chainIsFinite (const float* frameOut) const noexcept
{
    // A non-finite value anywhere in the oversampler or the FIR ring reaches this frame's
    // output, so the output and the biquad states cover the whole chain.
    float sum = 0.0f;
    for (int i = 0; i < vq::frameSize; ++i)
        sum += frameOut[i] * 0.0f;
    for (const auto* f : { &model.preHighPass, &model.preLowPass, &model.postHighPass })
        sum += f->s1 * 0.0f + f->s2 * 0.0f;
    return sum == 0.0f;   // x * 0 is NaN exactly when x is not finite
}

void NewProjectAudioProcessor::clearChainState() noexcept
{
    for (auto* f : { &model.preHighPass, &model.preLowPass, &model.postHighPass })
        f->s1 = f->s2 = 0.0f;
    FIRExecObj_clear (model.matchFir);
    Oversampler_reset (oversampler);
    // Nothing shaped at an older drive is left for older taps to finish.
    std::memcpy (model.matchFir.coefficients, model.incomingTaps, sizeof (model.incomingTaps));
    model.tapsHandedOver = firLength;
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

void NewProjectAudioProcessor::renderFrame (const float* input, float* y) noexcept
{
    constexpr int F = vq::frameSize;
    model.beginFrame();

    // One NaN or infinity from the host would stay in every filter state for good; nothing
    // downstream (meters, recording, chain, dry path) ever sees one.
    float x[F];
    for (int i = 0; i < F; ++i)
        x[i] = std::isfinite (input[i]) ? input[i] : 0.0f;

    inputPeak.store (followPeak (inputPeak.load (std::memory_order_relaxed), x, F), std::memory_order_relaxed);

    // A full recording stays full: the count stops at capacity, so it can never run past the
    // buffer however long nobody stops it.
    // The flag first, then the count: startRecording clears the count before it raises the flag,
    // so a new take is never continued at the old count.
    int base = 0;
    if (model.isRecording.load() != 0 && model.recording != nullptr
        && (base = model.recordedSamples.load()) >= 0 && base < vq::recordingCapacity)
    {
        const int n = std::min (F, vq::recordingCapacity - base);
        float level = model.recordingLevel.load (std::memory_order_relaxed);
        for (int i = 0; i < n; ++i)
        {
            model.recording[base + i] = x[i];
            const float a = std::abs (x[i]);
            level = level < a ? level * 0.995f + a * 0.004999995f : level * 0.9995f;
        }
        model.recordingLevel.store (level, std::memory_order_relaxed);
        // A take restarted meanwhile keeps the count it was given.
        model.recordedSamples.compare_exchange_strong (base, base + n);
    }

    model.pullChainDesign();

    float g[F];
    const float trim = model.inputTrim.load (std::memory_order_relaxed);
    for (int i = 0; i < F; ++i)
        g[i] = (x[i] * trim) * model.runningDrive;
    BiquadObjExec_run (model.preHighPass, g, F);
    BiquadObjExec_run (model.preLowPass, g, F);

    float* u = Oversampler_up (oversampler, g);
    oversampler.kernels->waveshape (u, F * Oversampler_factor (oversampler));   // tanh(u) + tanh(u)^2 / 2
    float matched[F];
    Oversampler_down (oversampler, matched);
    // The equaliser comes before the 40 Hz high-pass (both are linear and fixed between
    // designs, so their order does not change the sound): its ring then holds only what the
    // waveshaper made, and a new design's taps can take over from the old ones lag by lag.
    FIRExecObj_process (model.matchFir, matched, matched);
    BiquadObjExec_run (model.postHighPass, matched, F);
    if (! chainIsFinite (matched))
    {
        clearChainState();
        std::fill (matched, matched + F, 0.0f);
    }

    int p = model.isPlaying.load (std::memory_order_relaxed);
    const int length = model.trackLength.load();
    if (length <= 0 || model.trackBusy.load() != 0)
        p = 0; // a track being replaced is never read
    // Once per frame, and only while the track plays: loadTrack swaps it between frames while
    // trackBusy keeps p at 0, so a frame that reads it never meets the swap.
    const float* track = p != 0 ? model.track : nullptr;
    // A training leaves the chain alone: the player goes on hearing the previous model, or
    // their dry input while the first model is being made.
    const int enabled = model.modelEnabled.load (std::memory_order_relaxed) != 0
                        && ! (model.isTraining.load() != 0 && model.modelReady.load() == 0);
    const float trackGain = model.trackVolume.load (std::memory_order_relaxed);
    const float outGain = model.outputVolume.load (std::memory_order_relaxed);
    const int regionStart = model.regionStart.load (std::memory_order_relaxed);
    const int regionEnd = model.regionEnd.load (std::memory_order_relaxed);
    int position = model.playPosition.load (std::memory_order_relaxed);
    const int startPosition = position;

    float modelOut[F], trackOut[F];
    bool fromTrack[F];
    for (int i = 0; i < F; ++i)
        modelOut[i] = matched[i] * outGain;
    for (int i = 0; i < F; ++i)
    {
        fromTrack[i] = false;
        trackOut[i] = 0.0f;
        if (p == 0)
            continue;
        if (position >= regionEnd)
        {
            position = regionStart;
            if (model.loopPlayback.load (std::memory_order_relaxed) == 0)
            {
                // The region's first sample still sounds; playback stops after it.
                model.isPlaying.store (0, std::memory_order_relaxed);
                p = 0;
            }
        }
        const int index = (position >= 0 && position < length) ? position : 0;
        trackOut[i] = track[index] * trackGain;
        fromTrack[i] = true;
        ++position;
    }

    // The dry input and the track wait as long as the chain takes, so switching the model on or
    // off, or starting the track, never jumps in time and one latency holds for all.
    bool sounded = enabled != 0;
    bool trackSounded = false;
    for (int i = 0; i < F; ++i)
    {
        alignRing[alignWrite][0] = x[i];
        alignRing[alignWrite][1] = trackOut[i];
        alignRing[alignWrite][2] = fromTrack[i] ? 1.0f : 0.0f;
        const auto& late = alignRing[(alignWrite - alignDelay) & alignMask];
        alignWrite = (alignWrite + 1) & alignMask;
        trackSounded |= late[2] != 0.0f;
        y[i] = late[2] != 0.0f ? late[1] : enabled != 0 ? modelOut[i] : late[0];
    }
    sounded |= trackSounded;
    // The safety stage after the output's converter guards what this frame becomes.
    guardLeft = sounded ? guardSpan : std::max (guardLeft - F, 0);
    soundedInBlock |= sounded;

    // Only store when playback moved it, so a seek from the window is not overwritten.
    int expected = startPosition;
    if (position != startPosition)
        model.playPosition.compare_exchange_strong (expected, position, std::memory_order_relaxed);

    outputPeak.store (followPeak (outputPeak.load (std::memory_order_relaxed), y, F), std::memory_order_relaxed);
    // The spectrum view compares the player's sound with the reference, so a frame that plays the
    // track itself is left out: measuring the reference against itself would read as a match.
    if (! trackSounded)
        OutputTap_write (outputTap, y, F);
    model.endFrame();
}
