#pragma once

#include <string>

// Where some playing sits on the neck: the central range of its notes, as a guitarist would
// name it. A few stray frames (a slide, an octave error, a harmonic) should not widen it, so
// the range is the 10th to the 90th percentile of the voiced frames' pitch.

struct Register;

struct NoteRange
{
    float lowHz = 0.0f;      // 10th percentile
    float medianHz = 0.0f;
    float highHz = 0.0f;     // 90th percentile

    bool known() const noexcept { return medianHz > 0.0f; }
};

// The central range of a register; unknown when it has too few voiced frames.
NoteRange noteRangeOf (const Register& r);

// A pitch's nearest note in scientific pitch notation, sharps for the black keys: 440 Hz gives
// "A4", 185 Hz "F#3".
std::string noteName (float hz);

// The three parts of the neck the window names, by the median note: below E3 the low strings'
// rhythm and power chords, from there to the open high E the middle of the neck, above it
// lead lines.
enum class NeckRegion
{
    lowStrings,
    middle,
    highLead
};
NeckRegion neckRegionOf (const NoteRange& range);

// How a take's notes sit against the reference's, judged on their medians. A verdict is given
// at three quarters of an octave apart and kept until they come within half an octave, so a
// take near the edge does not flicker between two words.
enum class RegisterDrift
{
    unknown,   // too few notes on one side to say
    near,
    below,     // the take is well below the reference
    above
};
constexpr float driftEnterOctaves = 0.75f;
constexpr float driftLeaveOctaves = 0.5f;
// A take that has no clear notes for a moment (a pause, a scrape) keeps the verdict it had.
RegisterDrift judgeDrift (const NoteRange& reference, const NoteRange& take, RegisterDrift previous);

// Which of the reference's notes the take covers: the part of the two central ranges they
// share, and on which sides the reference has notes the take never played, where the fit had
// to move the take's notes to stand in for them. The edges of two takes of the same part differ
// by a scale step or so (a pentatonic step is up to a minor third), which still counts as covered.
constexpr float coverageSlack = 1.1892071f;   // a minor third
struct NoteCoverage
{
    bool known = false;
    bool shared = false;           // the ranges meet
    float sharedLowHz = 0.0f, sharedHighHz = 0.0f;
    bool guessBelow = false, guessAbove = false;
};
NoteCoverage coverageOf (const NoteRange& reference, const NoteRange& take);
