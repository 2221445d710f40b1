#include "analysis/refined_fit.h"

#include "analysis/band_sources.h"
#include "analysis/model_fit.h"
#include "analysis/smoothing.h"

#include <algorithm>
#include <cmath>

void widenedSmoothing (const float* in, const float* smoothed, int halfWidth, float* out) noexcept
{
    std::copy (smoothed, smoothed + spectrumSize, out);
    if (halfWidth <= 0)
        return;
    for (int i = 2; i < spectrumSize; ++i)
    {
        int lo, hi;
        smoothingRange (i, lo, hi);
        if (i - lo >= halfWidth)
            break;   // 1/48 octave is wider from here on
        double sum = 0.0, weights = 0.0;
        for (int j = std::max (2, i - halfWidth); j <= std::min (spectrumSize - 1, i + halfWidth); ++j)
        {
            const double w = 1.0 - std::abs (j - i) / (double) (halfWidth + 1);
            sum += w * in[j];
            weights += w;
        }
        out[i] = (float) (sum / weights);
    }
    out[0] = out[1] = out[2];
}

RefinedReference::RefinedReference (const float* referencePower, bool band, uint32_t unread)
    : bandFound (band),
      unreadBands (unread)
{
    std::vector<float> narrow (spectrumSize);
    spectralSmoothing (referencePower, narrow.data());
    for (int w = 0; w < refinedSmoothingCount; ++w)
    {
        smoothed[w].resize (spectrumSize);
        widenedSmoothing (referencePower, narrow.data(), refinedSmoothingWidths[w], smoothed[w].data());
    }
}

namespace
{
constexpr int played = firLength - firFrame;

// Half a Hann window, 1 down to 0, over refinedTaperLength samples.
const float* fadeOut()
{
    static const std::vector<float> fade = []
    {
        std::vector<float> f (refinedTaperLength);
        for (int n = 0; n < refinedTaperLength; ++n)
            f[(size_t) n] = (float) (0.5 + 0.5 * std::cos (3.141592653589793 * n / refinedTaperLength));
        return f;
    }();
    return fade.data();
}

double transientGain (const float* impulse) noexcept
{
    double sum = 0.0;
    for (int i = 0; i < played; ++i)
        sum += std::abs (impulse[i]);
    return sum;
}

// How well a response matches: the worst band of the figure or of the bands between, whichever
// is worse. Writes the figure's deviations.
float scoreOf (const float* impulse, const float* outputPower, const float* referencePower, float* deviationsDb,
               RefinedFitWork& w) noexcept
{
    for (int i = 0; i < firLength; ++i)
        w.taps[(size_t) (firLength - 1 - i)] = impulse[i];
    playedResponsePower (w.taps.data(), w.response.data(), w.spectrum);
    matchDeviations (outputPower, w.response.data(), referencePower, deviationsDb);
    const float offset = offsetBandWorst (outputPower, w.response.data(), referencePower);
    return std::max (figureOf (deviationsDb).worstDb, offset);
}
} // namespace

namespace
{
// The design from smoothing s into w.candidate; the candidate with its tail faded out over the
// last samples that play, when the caller asks for it next (fadeCandidate).
void designCandidate (const RefinedReference& reference, const float* outputPower, const float* smoothedOutput, int s,
                      bool bounded, RefinedFitWork& w)
{
    const float* output = smoothedOutput;
    if (refinedSmoothingWidths[s] > 0)
    {
        widenedSmoothing (outputPower, smoothedOutput, refinedSmoothingWidths[s], w.widened.data());
        output = w.widened.data();
    }
    // The target's upper half mirrors bin k into 8191 - k; the design takes it as even.
    const float* target = reference.smoothed[s].data();
    if (reference.bandFound)
    {
        // Where the band owns the reference, this cell's correction follows its own output.
        std::copy (reference.smoothed[s].begin(), reference.smoothed[s].end(), w.held.begin());
        holdBands (reference.unreadBands, w.held.data(), output);
        target = w.held.data();
    }
    targetMagnitude (target, output, w.magnitude.data(), bounded);
    w.magnitude[(size_t) fftHalf] = w.magnitude[(size_t) fftHalf - 1];
    minimumPhaseFromHalf (w.magnitude.data(), w.candidate.data(), w.minPhase);
}

void fadeCandidate (RefinedFitWork& w)
{
    const float* taper = fadeOut();
    for (int n = played - refinedTaperLength; n < played; ++n)
        w.candidate[(size_t) n] *= taper[n - (played - refinedTaperLength)];
    std::fill (w.candidate.begin() + played, w.candidate.begin() + firLength, 0.0f);
}
} // namespace

void designRefinedEqualiser (const RefinedReference& reference, const float* referencePower, const float* outputPower,
                             const float* smoothedOutput, bool bounded, float* impulse, float* deviationsDb,
                             RefinedFitWork& w, int* chosen)
{
    bool taken = false, found = false;   // any candidate kept; a finite one kept
    float bestScore = 0.0f;
    float deviations[matchBandCount];
    auto consider = [&] (const float* candidate, int index)
    {
        const float score = scoreOf (candidate, outputPower, referencePower, deviations, w);
        const bool finite = std::isfinite (score);
        if (finite ? (found && score >= bestScore) : taken)
            return;
        taken = true;
        found = finite;
        bestScore = score;
        std::copy (candidate, candidate + firLength, w.best.begin());
        std::copy (deviations, deviations + matchBandCount, deviationsDb);
        if (chosen != nullptr)
            *chosen = index;
    };

    for (int s = 0; s < refinedSmoothingCount; ++s)
    {
        designCandidate (reference, outputPower, smoothedOutput, s, bounded, w);
        consider (w.candidate.data(), 2 * s);
        fadeCandidate (w);
        consider (w.candidate.data(), 2 * s + 1);
    }

    std::copy (w.best.begin(), w.best.begin() + firLength, impulse);
    std::fill (impulse + firLength, impulse + fftSize, 0.0f);
    if (bounded)
        boundLikeClassic (impulse, referencePower, outputPower, smoothedOutput, w.magnitude.data(), w.candidate.data(),
                          w.minPhase, w.spectrum);
}

void designRefinedCandidate (const RefinedReference& reference, const float* referencePower, const float* outputPower,
                             const float* smoothedOutput, bool bounded, int candidate, float* impulse, RefinedFitWork& w)
{
    const int s = std::clamp (candidate / 2, 0, refinedSmoothingCount - 1);
    designCandidate (reference, outputPower, smoothedOutput, s, bounded, w);
    if (candidate % 2 == 1)
        fadeCandidate (w);
    std::copy (w.candidate.begin(), w.candidate.begin() + firLength, impulse);
    std::fill (impulse + firLength, impulse + fftSize, 0.0f);
    if (bounded)
        boundLikeClassic (impulse, referencePower, outputPower, smoothedOutput, w.magnitude.data(), w.candidate.data(),
                          w.minPhase, w.spectrum);
}

void boundLikeClassic (float* impulse, const float* referencePower, const float* outputPower, const float* smoothedOutput,
                       float* magnitude, float* candidate, MinPhaseWork& minPhase, SpectrumWork& spectrum)
{
    limitEqualisedLevel (impulse, outputPower, referencePower, spectrum);

    // A recording the fit cannot match (a test tone over a noise floor) can ask the smoothed
    // targets for more gain between its lines than the classic fit gives; a transient of the
    // playing then comes out louder. Never more transient gain (the sum of the taps' magnitudes)
    // than the classic design of the cell has; a guitar's cells stay well under.
    targetMagnitude (referencePower, smoothedOutput, magnitude, true);
    magnitude[fftHalf] = magnitude[fftHalf - 1];
    minimumPhaseFromHalf (magnitude, candidate, minPhase);
    limitEqualisedLevel (candidate, outputPower, referencePower, spectrum);
    const double allowed = transientGain (candidate), gain = transientGain (impulse);
    if (gain > allowed)
    {
        const float scale = (float) (allowed / gain);
        for (int i = 0; i < firLength; ++i)
            impulse[i] *= scale;
    }
}
