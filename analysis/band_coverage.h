#pragma once

#include <cstdint>
#include <string>

// Octave bands a recording must reach before a model is fitted to it: 250 Hz, 500 Hz, 1 kHz and
// 2 kHz, each from centre/sqrt(2) to centre*sqrt(2). Any playing of a guitar puts its notes and
// their overtones there; a constant, a single tone or a steady hum leaves some of them empty, and
// an equaliser fitted to such a recording has nothing to measure its boost against.
constexpr int coverageBandCount = 4;
constexpr float coverageBandCentres[coverageBandCount] = { 250.0f, 500.0f, 1000.0f, 2000.0f };

// A band is missing when it holds less than this share of the recording's whole power (-60 dB).
// A very dark guitar (tone control closed) still keeps its 2 kHz octave some 40 dB below the total.
constexpr double coverageFloor = 1.0e-6;

// Bit b set: band coverageBandCentres[b] is missing from the 4096-bin power spectrum. A spectrum
// without power misses every band.
uint32_t missingBands (const float* power) noexcept;

// The missing bands for a message: "2 kHz", "1 kHz and 2 kHz", "250 Hz, 500 Hz, 1 kHz and 2 kHz".
std::string bandList (uint32_t missing);
