#include "analysis/loudness_match.h"

#include "analysis/fft.h"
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

// The largest sample of `shaped` through the equaliser, from rest: each block of the recording
// convolved by the transform, the blocks overlapped and added.
float equalisedPeak (const std::vector<float>& shaped, const float* taps)
{
    constexpr int block = fftSize - firLength;   // a block's whole response fits one transform
    auto in = allocateFftFloats (fftSize);
    auto spectrum = allocateFftFloats (fftSize + 2);
    auto product = allocateFftFloats (2 * fftSize);
    auto out = allocateFftFloats (2 * fftSize);

    // The taps are stored as the FIR applies them; the impulse response is their reverse.
    for (int k = 0; k < firLength; ++k)
        in[(size_t) k] = taps[firLength - 1 - k];
    auto response = allocateFftFloats (fftSize + 2);
    fftRealForward (in.get(), response.get());

    std::vector<float> pending ((size_t) fftSize, 0.0f);
    float peak = 0.0f;
    const int count = (int) shaped.size();
    for (int start = 0; start < count; start += block)
    {
        const int n = std::min (block, count - start);
        std::fill (in.get(), in.get() + fftSize, 0.0f);
        std::copy (shaped.data() + start, shaped.data() + start + n, in.get());
        fftRealForward (in.get(), spectrum.get());
        for (int k = 0; k <= fftHalf; ++k)
        {
            const float xr = spectrum[2 * k], xi = spectrum[2 * k + 1];
            const float hr = response[2 * k], hi = response[2 * k + 1];
            product[2 * k] = xr * hr - xi * hi;
            product[2 * k + 1] = xr * hi + xi * hr;
        }
        for (int k = 1; k < fftHalf; ++k)
        {
            product[2 * (fftSize - k)] = product[2 * k];
            product[2 * (fftSize - k) + 1] = -product[2 * k + 1];
        }
        DSPF_sp_ifftSPxSP_natural (product.get(), out.get());
        for (int i = 0; i < fftSize; ++i)
            pending[(size_t) i] += out[2 * i];

        // The block's first samples have all their contributions now.
        const int done = start + block < count ? block : fftSize;
        for (int i = 0; i < done; ++i)
            peak = std::max (peak, std::abs (pending[(size_t) i]));
        std::copy (pending.begin() + block, pending.end(), pending.begin());
        std::fill (pending.end() - block, pending.end(), 0.0f);
    }
    return peak;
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

    float volume = (float) std::sqrt (dry / modelled);
    // Never louder than the output carries. An equaliser that pulls the recording's strongest
    // line down (a test tone over a noise floor: 25 dB at 220 Hz) passes the broadband onset of
    // each note whole, so the onsets stand far above the steady level; matched to the dry
    // level, that tone's onset reached +13.6 dBFS.
    if (const float peak = equalisedPeak (shaped, design.firTaps); peak * volume > loudestMatchedPeak)
        volume = loudestMatchedPeak / peak;
    return std::clamp (volume, vq::gainForVolumePosition (0.0f), vq::gainForVolumePosition (1.0f));
}

void matchOutputLoudness (Quorvana& model, int recordedSamples)
{
    if (const float volume = loudnessMatchedVolume (model, recordedSamples); volume > 0.0f)
        model.outputVolume = volume;
}
