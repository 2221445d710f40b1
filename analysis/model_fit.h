#pragma once

#include "analysis/training_options.h"

class Quorvana;

// Keys of table cell (m, n): the slider scales at positions m/31 and n/15.
float cellDrive (int m) noexcept;
float cellFrequency (int n) noexcept;

// The cell's equaliser magnitude over the whole circle (8192 bins) from the reference power
// and the smoothed power of the simulated output: sqrt(reference/smoothed), never rising
// above bin 2786, upper half mirrored (G[8191 - k] = G[k]).
void targetMagnitude (const float* referencePower, const float* smoothedPower, float* G) noexcept;

// Shortest recording (and reference region) the training accepts: room for one analysis
// frame after the 8192-sample margins at both ends.
constexpr int minTrainingLength = 24576;

// Smallest smoothed output power that targetMagnitude divides by, relative to the spectrum's
// largest bin.
constexpr float smoothedPowerFloor = 1.0e-12f;

// Fills all 512 cells of model.modelTable from model.recording[0..N) (N >= 24576) and
// model.referenceSpectrum, adding progressStep to trainingProgress per cell. The state of
// model.postHighPass runs on from the live chain through every cell, as one serial pass would
// leave it. Returns false after a cancellation, with the table reset (and, untouched, for a
// recording shorter than minTrainingLength, which the training turns away before).
bool fitModelTable (Quorvana& model, int N, float progressStep, const TrainingOptions& options = {});
