#include "analysis/tone_fit.h"

#include "analysis/band_sources.h"
#include "analysis/model_fit.h"
#include "analysis/refined_fit.h"
#include "analysis/smoothing.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double binHz = 44100.0 / fftSize;
} // namespace

ToneReference::ToneReference (const float* referencePower, float lowestHz, bool band, uint32_t unread)
    : smoothed (spectrumSize),
      minimumHalfWidth (std::max (4.0, 0.5 * lowestHz / binHz)),
      bandFound (band),
      unreadBands (unread)
{
    wideSmoothing (referencePower, smoothed.data(), toneSmoothingOctaves, minimumHalfWidth);
}

void designToneEqualiser (const ToneReference& reference, const float* referencePower, const float* outputPower,
                          const float* smoothedOutput, bool bounded, float* impulse, float* deviationsDb, ToneFitWork& w)
{
    wideSmoothing (outputPower, w.smoothed.data(), toneSmoothingOctaves, reference.minimumHalfWidth);
    const float* target = reference.smoothed.data();
    if (reference.bandFound)
    {
        // Where the band owns the reference, this cell's correction follows its own output.
        std::copy (reference.smoothed.begin(), reference.smoothed.end(), w.held.begin());
        holdBands (reference.unreadBands, w.held.data(), w.smoothed.data());
        target = w.held.data();
    }
    targetMagnitude (target, w.smoothed.data(), w.magnitude.data(), bounded);
    w.magnitude[(size_t) fftHalf] = w.magnitude[(size_t) fftHalf - 1];
    minimumPhaseFromHalf (w.magnitude.data(), w.candidate.data(), w.minPhase);
    std::copy (w.candidate.begin(), w.candidate.begin() + firLength, impulse);
    std::fill (impulse + firLength, impulse + fftSize, 0.0f);

    if (bounded)
        boundLikeClassic (impulse, referencePower, outputPower, smoothedOutput, w.magnitude.data(), w.candidate.data(),
                          w.minPhase, w.spectrum);

    for (int i = 0; i < firLength; ++i)
        w.taps[(size_t) (firLength - 1 - i)] = impulse[i];
    playedResponsePower (w.taps.data(), w.response.data(), w.spectrum);
    matchDeviations (outputPower, w.response.data(), referencePower, deviationsDb);
}
