#include "analysis/loudness_match.h"

#include "analysis/spectrum.h"
#include "engine/quorvana.h"
#include "engine/vector_math.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr int margin = 8192;   // as the training leaves out at both ends of the recording

// |H(k)|^2 of the equaliser at bins 0..4095. The taps are stored in the order the FIR applies
// them (time reversed and delayed), which changes the phase only.
std::vector<float> equaliserPower (const float* taps)
{
    auto in = allocateFftFloats (fftSize);
    auto out = allocateFftFloats (fftSize + 2);
    std::copy (taps, taps + firLength, in.get());
    fftRealForward (in.get(), out.get());
    std::vector<float> power (spectrumSize);
    for (int k = 0; k < spectrumSize; ++k)
        power[(size_t) k] = out[2 * k] * out[2 * k] + out[2 * k + 1] * out[2 * k + 1];
    return power;
}

// The recording through the published chain up to the equaliser. Without oversampling, as the
// table fitting simulates it: what the oversampler removes lies far below the level of a
// guitar's harmonics, a few hundredths of a dB.
std::vector<float> shapedRecording (const Quorvana& model, const ChainDesign& design, int count)
{
    std::vector<float> x (model.recording, model.recording + count);
    const float gain = model.inputTrim.load() * design.driveGain;
    for (auto& v : x)
        v *= gain;

    BiquadObjExec highPass = design.preHighPass, lowPass = design.preLowPass;
    highPass.s1 = highPass.s2 = lowPass.s1 = lowPass.s2 = 0.0f;
    // A fresh record of the post high-pass: the running one's state belongs to the audio thread.
    BiquadObjExec post = BiquadObjExec_make (model.postHighPass.type, model.postHighPass.frequency);

    BiquadObjExec_run (highPass, x.data(), count);
    BiquadObjExec_run (lowPass, x.data(), count);
    vq::simd::tanhInPlace (x.data(), count);
    for (auto& v : x)
        v = v * 0.5f * v + v;
    BiquadObjExec_run (post, x.data(), count);
    return x;
}

double total (const std::vector<float>& power, const std::vector<float>* weight = nullptr)
{
    double sum = 0.0;
    for (size_t k = 0; k < power.size(); ++k)
        sum += (double) power[k] * (weight != nullptr ? (double) (*weight)[k] : 1.0);
    return sum;
}
} // namespace

float loudnessMatchedVolume (const Quorvana& model, int recordedSamples)
{
    juce::ScopedNoDenormals noDenormals;
    // Whole frames of the live path, which the vector tanh also needs.
    const int count = std::clamp (recordedSamples, 0, vq::recordingCapacity) / vq::frameSize * vq::frameSize;
    if (model.modelReady.load() == 0 || model.recording == nullptr || count < 2 * margin + fftSize)
        return 0.0f;

    const ChainDesign design = model.getPublishedDesign();
    const auto shaped = shapedRecording (model, design, count);

    // Both levels from the same frames, so the window's weighting cancels in their ratio; the
    // equaliser's share follows from its power response (Parseval), frame by frame.
    SpectrumWork work;
    std::vector<float> dryPower (spectrumSize), shapedPower (spectrumSize);
    if (! averagePowerSpectrum (work, model.recording, 1.0f, margin, count - margin, dryPower.data(), &model.cancelTraining)
        || ! averagePowerSpectrum (work, shaped.data(), 1.0f, margin, count - margin, shapedPower.data(), &model.cancelTraining))
        return 0.0f;
    const auto response = equaliserPower (design.firTaps);

    const double dry = total (dryPower);
    const double modelled = total (shapedPower, &response);
    if (! (dry > 0.0) || ! (modelled > 0.0) || ! std::isfinite (modelled))
        return 0.0f;

    const float volume = (float) std::sqrt (dry / modelled);
    return std::clamp (volume, vq::gainForVolumePosition (0.0f), vq::gainForVolumePosition (1.0f));
}

void matchOutputLoudness (Quorvana& model, int recordedSamples)
{
    if (const float volume = loudnessMatchedVolume (model, recordedSamples); volume > 0.0f)
        model.outputVolume = volume;
}
