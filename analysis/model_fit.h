#pragma once

#include "analysis/pitch.h"
#include "analysis/training_options.h"

struct SpectrumWork;

#include "engine/quorvana.h"

// Keys of table cell (m, n): the slider scales at positions m/31 and n/15.
float cellDrive (int m) noexcept;
float cellFrequency (int n) noexcept;

// The cell's equaliser magnitude over the whole circle (8192 bins) from the reference power
// and the smoothed power of the simulated output: sqrt(reference/smoothed), never rising
// above bin 2786, upper half mirrored (G[8191 - k] = G[k]). When bounded, no bin of the output
// is taken lower than dipFloor of the strongest bin within dipReach bins, and no bin is boosted
// more than boostCapDb over the level match of the well-covered band; unbounded leaves only
// the rounding floor (the target as it was, for comparisons).
void targetMagnitude (const float* referencePower, const float* smoothedPower, float* G, bool bounded = true) noexcept;

// The 1024-tap equaliser resolves about 43 Hz (8 bins). A gap in the output narrower than that
// (between the lines of a hum, or the partials of a few notes) asks for a boost the taps can
// only give by smearing it over the lines beside it, which the live chain then plays far louder
// than the fit expected. So the output is never taken lower than 1/100 (-20 dB) of its
// strongest bin within 4 bins.
constexpr int dipReach = 4;
constexpr float dipFloor = 0.01f;

// Largest boost of a bin over the level match of the band 80 Hz - 10 kHz (the square root of the
// reference's power over the output's there). A guitar asks for up to 40 dB in the corner cells
// (high pre-high-pass, low drive), where the equaliser gives back the bass that the
// pre-high-pass took; a hum asks for 80 dB and more between its lines.
constexpr float boostCapDb = 45.0f;
constexpr int levelBandFirst = 15;    // 80.7 Hz
constexpr int levelBandLast = 1858;   // 10003 Hz

// Scales the first 1024 samples of impulse down when, as the cell's equaliser, they would make
// its simulated output (unsmoothed average power outputPower) more than levelGuardDb louder
// than the reference over the whole spectrum. Returns the factor applied, 1 when within.
float limitEqualisedLevel (float* impulse, const float* outputPower, const float* referencePower, SpectrumWork& work) noexcept;

// The cells of a guitar land between 3 dB below and 1 dB above the reference's level. An output of a few
// strong lines over a weak floor does not: the taps spread the boost meant for the floor over
// the lines beside it, and the cell plays its own recording 20 dB and more above the reference.
constexpr float levelGuardDb = 3.0f;

// Shortest recording (and reference region) the training accepts: room for one analysis
// frame after the 8192-sample margins at both ends.
constexpr int minTrainingLength = 24576;

// Quietest recording (its peak) and reference region (its RMS, against the track's peak) the
// training accepts: 140 dB below full scale, under the step of a 24-bit converter, there is
// nothing to match. This also bounds the trims, 0.25 / peak and 1 / RMS of the track that
// loadTrack scaled to a peak of 0.25.
constexpr float quietestLevel = 1.0e-7f;
constexpr float largestInputTrim = 0.25f / quietestLevel;          // 2.5e6
constexpr float largestTrackTrim = 1.0f / (0.25f * quietestLevel);  // 4e7

// Largest tap a fitted equaliser keeps; a cell whose taps would pass it is scaled down whole
// (its shape and match figures stay). A guitar's cells stay below a few thousand; the most
// hostile pair we could make, a white-noise reference against clicks through a 500 Hz
// low-pass, asks for 3.8e4 in the corner cell at Distortion 0, Detail 1.
constexpr float largestTap = 1.0e5f;

// Smallest smoothed output power that targetMagnitude divides by, relative to the spectrum's
// largest bin.
constexpr float smoothedPowerFloor = 1.0e-12f;

// What one training fits, apart from the live model: its own table, the reference spectrum and
// input trim it fits to, and the post high-pass it starts from. The live model keeps playing
// and is replaced only when the training succeeds.
struct ModelFit
{
    ModelCell table[vq::driveRows][vq::freqColumns];
    float referenceSpectrum[vq::spectrumBins] {};
    float inputTrim = 1.0f;
    float trackTrim = 1.0f;
    BiquadObjExec postHighPass = BiquadObjExec_make (biquadType::highPass, 40.0f);
    MatchMap matchMap;   // the cells' match figures, installed with the table
    MatchMap newPlayingMap;   // their figures on new playing, where the recording allowed them
    Register referenceRegister;   // the reference region's notes, for the tone fit
    Register recordingRegister;   // the recording's notes, read by the tone fit's proxy
    // With a band in the reference: the bands where the guitar could not be read (bit k: the
    // third-octave band at 1000 * 2^((k - 10) / 3) Hz), which the tone fit holds per cell.
    bool bandFound = false;
    uint32_t unreadBands = 0;
};

// Fills all 512 cells of fit.table from model.recording[0..N) (N >= 24576) and
// fit.referenceSpectrum, adding progressStep to model.trainingProgress per cell and stopping
// when model.cancelTraining rises. The post high-pass state runs on through every cell, as one
// serial pass would leave it. Returns false after a cancellation (and, untouched, for a
// recording shorter than minTrainingLength, which the training turns away before).
bool fitModelTable (Quorvana& model, ModelFit& fit, int N, float progressStep, const TrainingOptions& options = {});

// The same into the model's own table, starting from its reference spectrum, input trim and
// post high-pass (and, for the tone fit, the register of its track's region); a cancellation
// empties the table.
bool fitModelTable (Quorvana& model, int N, float progressStep, const TrainingOptions& options = {});
