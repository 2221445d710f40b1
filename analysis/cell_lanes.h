#pragma once

#include "engine/filters.h"

// Eight table cells simulated side by side, one per vector lane: every lane sees the same
// input samples but runs its own filters and drive.
constexpr int laneCount = 8;

struct LaneBiquads
{
    float b0[laneCount] {}, b1[laneCount] {}, b2[laneCount] {};
    float na1[laneCount] {}, na2[laneCount] {};   // negated feedback coefficients
    float s1[laneCount] {}, s2[laneCount] {};
};

struct CellLanes
{
    LaneBiquads highPass, lowPass, postHighPass;
    float drive[laneCount] {};
};

// Copies the coefficients and the state of f into one lane.
void setLane (LaneBiquads& lanes, int lane, const BiquadObjExec& f) noexcept;

// The training chain without oversampling or equaliser, for count samples: x = recording[i] * trim,
// high-pass, low-pass, t = tanh(drive * x), t + t^2/2, post high-pass. Each filter runs the
// recurrence of BiquadObjExec_run. States carry over in lanes. When out is given, lane l's
// output sample i goes to out[l * stride + i].
void simulateCellLanes (CellLanes& lanes, const float* recording, float trim, int count,
                        float* out, int stride) noexcept;

// The same on the x86-64 baseline instruction set whatever the processor offers; the
// dispatching version above must give identical results.
void simulateCellLanesBaseline (CellLanes& lanes, const float* recording, float trim, int count,
                                float* out, int stride) noexcept;

// tanh of eight values at once, as the simulation evaluates it (within 1e-6 of std::tanh).
void tanhLanes (const float* x, float* y) noexcept;
