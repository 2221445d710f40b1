#pragma once

#include "analysis/guitar_share.h"
#include "analysis/match_figure.h"
#include "analysis/training_options.h"
#include "engine/quorvana.h"

#include <juce_core/juce_core.h>

#include <memory>

// Everything the player made that a session or a preset keeps: the trained model with its keys
// and taps, the exact parameters behind the sliders, the volumes and switches, the region, and
// where the reference track came from.
struct SavedState
{
    bool modelReady = false;
    bool modelEnabled = true;
    bool loopPlayback = false;
    int32_t category = (int32_t) DistortionCategory::clean;
    float drive = 1.0f;         // the drive and pre-high-pass frequency themselves, kept without a model too
    float frequency = 400.0f;
    float outputVolume = 1.0f;
    float trackVolume = 1.0f;
    float inputTrim = 1.0f;
    float trackTrim = 1.0f;
    int32_t regionStart = 0;
    int32_t regionEnd = 0;      // 0: no region (no track when saved)
    juce::String trackPath;
    int64_t trackSize = 0;
    int64_t trackModified = 0;  // milliseconds since 1970
    std::unique_ptr<ModelCell[]> table;   // driveRows x freqColumns, row by row; null: no model
    // Since format version 2; a version-1 blob reads as classic without a map.
    FitMode fit = FitMode::refined;       // how the table was fitted (and the next one will be)
    std::unique_ptr<MatchMap> matchMap;   // every cell's match figure; null: none kept
    // Since format version 3, each in a tagged field of its own, written only when kept.
    std::unique_ptr<MatchMap> newPlayingMap;   // every cell's figure on new playing; null: none kept
    juce::String toneName;      // a saved tone's name (UTF-8, up to maxToneNameBytes); empty: none
    int64_t toneDate = 0;       // when the tone was saved, milliseconds since 1970; 0: not kept
    float windowScale = 0.0f;   // the window's scale, 1..2; 0: not kept
    int32_t trackLength = 0;    // the reference's length in samples at 44.1 kHz; 0: not kept
    // The signal of the reference the track is; states without it kept the first channel.
    vq::ChannelChoice trackChannel = vq::ChannelChoice::left;
    bool trackChannelAutomatic = false;   // the estimate chose it, not the player

    static constexpr int cellCount = vq::driveRows * vq::freqColumns;
};

// A tone's name: 1 to 128 bytes of UTF-8 without control characters.
constexpr int maxToneNameBytes = 128;
bool isToneName (const juce::String& name);

// Why a blob was refused. Nothing is changed for any of them.
enum class StateError
{
    none,
    truncated,      // shorter than its header or than the sizes it names
    foreign,        // not a state of this plug-in
    futureVersion,  // written by a newer version
    corrupt,        // checksum, sizes or compression do not add up
    badValue        // a value out of its range, not finite, or keys out of order
};

// The blob: "VQST", format version, flags (bit 0: payload deflated), payload size, CRC-32 of the
// payload, then the payload, all little-endian. See the README's "Saved state" section.
// Version 2 appends to version 1's payload: the fit (int32, a FitMode), whether a match map
// follows (int32, 0 or 1), and the map's band deviations (float32, driveRows x freqColumns x
// matchBandCount, row by row). Version 3 appends tagged fields up to the payload's end: a 4-byte
// tag, a 4-byte length and that many bytes each; a reader skips tags it does not know, so later
// fields need no new version. Versions 1 and 2 are still read. The taps deflate by only 7% for
// about 190 ms per save, so states are written plain; deflated ones are still read.
juce::MemoryBlock encodeState (const SavedState& state, bool compress = false);

// Parses and checks everything before it fills `out`; on any error `out` is left as it was.
StateError decodeState (const void* data, size_t size, SavedState& out);

// The engine's part of the state (everything but the track's file and length, the tone's name
// and date and the window's scale, which the plug-in keeps), and back. Applying installs
// the model through the published design, never by writing the audio thread's records; the
// region is left to the caller, as it belongs to a track that may still be importing.
SavedState captureState (const Quorvana& model);
void applyState (const SavedState& state, Quorvana& model);
