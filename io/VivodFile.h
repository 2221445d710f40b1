#pragma once

#include "engine/quorvana.h"

#include <array>
#include <cstdint>

// The ".vivod" model file: root "Amp model" holding "G1" (drive x pre-filter impulse response),
// "G2" (match FIR in time order x track trim) and "nlmix" (0.5), the root's payload scrambled
// with a fixed key stream, then zeros up to a fixed size. The key and step are part of the
// format, shared with every reader of these files; they protect nothing.
namespace vivod
{
constexpr int fileSize = 12288;
constexpr int rootPayloadOffset = 20;
constexpr char scrambleKey[] = "hzqrelvomuxatdkwpsnbgicfyjorvane";
constexpr uint8_t scrambleStep = 0x5d;
static_assert (sizeof (scrambleKey) == 33, "the key is 32 letters");

using Bytes = std::array<uint8_t, fileSize>;

// XORs n bytes with the key stream (key[i mod 32] - i x step) mod 256; its own inverse.
void scramble (uint8_t* data, uint32_t n) noexcept;

// The file for a chain design and the track trim. When `finite` is given it says whether every
// value written is finite; a file with one that is not would play as noise or silence.
Bytes build (const ChainDesign& design, float trackTrim, bool* finite = nullptr);

// The file for a model: its published design (never the records the audio thread runs).
Bytes build (const Quorvana& model, bool* finite = nullptr);
} // namespace vivod
