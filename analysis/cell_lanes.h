#pragma once

#include "engine/filters.h"

// One row of the table, sixteen cells, simulated side by side, one cell per vector lane: every
// lane sees the same input samples but runs its own filters and drive. On the x86-64 baseline
// that is four 4-wide vectors, with AVX2 two 8-wide ones, with AVX-512 one 16-wide vector.
constexpr int laneCount = 16;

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

// The same on a chosen instruction set (simulateCellLanes takes the widest available one);
// all of them give identical results.
enum class LaneIsa { baseline, avx2, avx512 };
bool isAvailable (LaneIsa isa) noexcept;
void simulateCellLanesOn (LaneIsa isa, CellLanes& lanes, const float* recording, float trim, int count,
                          float* out, int stride) noexcept;

// The same chain in two steps, so that cells sharing their pre-filters run them once. Both read
// and write sample-major blocks (lane l of sample i at [i * laneCount + l]) and carry their
// states over in lanes; together they give simulateCellLanes' numbers bit for bit.
//   preFilterLanes: x = recording[i] * trim through the high-pass and the low-pass.
//   shapeLanes:     t = tanh(drive * x), t + t^2/2, post high-pass.
void preFilterLanes (CellLanes& lanes, const float* recording, float trim, int count, float* out) noexcept;
void shapeLanes (CellLanes& lanes, const float* filtered, int count, float* out) noexcept;
void preFilterLanesOn (LaneIsa isa, CellLanes& lanes, const float* recording, float trim, int count, float* out) noexcept;
void shapeLanesOn (LaneIsa isa, CellLanes& lanes, const float* filtered, int count, float* out) noexcept;

// tanh of sixteen values at once, as the simulation evaluates it (within 1e-6 of std::tanh).
void tanhLanes (const float* x, float* y) noexcept;
