#include "analysis/note_range.h"

#include "analysis/pitch.h"

#include <algorithm>
#include <cmath>

NoteRange noteRangeOf (const Register& r)
{
    if (! r.known())
        return {};
    // A distorted power chord has its fifth's difference tone an octave under the root, and its
    // pitch reads there: an E2 chord through a drive reads E1. A six-string guitar, even in drop D,
    // plays nothing under D2, so a reading under it is taken an octave up, quantile by quantile (each
    // stands for a twentieth of the frames), before the range is read.
    constexpr float lowestString = 6.1560f;   // log2 of 71.3 Hz: a quarter tone under D2
    float folded[registerQuantiles];
    for (int q = 0; q < registerQuantiles; ++q)
    {
        folded[q] = r.log2Hz[q];
        while (folded[q] < lowestString)
            folded[q] += 1.0f;
    }
    std::sort (folded, folded + registerQuantiles);
    Register sorted = r;
    std::copy (folded, folded + registerQuantiles, sorted.log2Hz);
    return { std::exp2 (sorted.at (0.1f)), std::exp2 (sorted.at (0.5f)), std::exp2 (sorted.at (0.9f)) };
}

std::string noteName (float hz)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    if (! (hz > 0.0f))
        return {};
    const int midi = (int) std::lround (69.0 + 12.0 * std::log2 (hz / 440.0));
    const int octave = (int) std::floor (midi / 12.0) - 1;
    return std::string (names[((midi % 12) + 12) % 12]) + std::to_string (octave);
}

NeckRegion neckRegionOf (const NoteRange& range)
{
    constexpr float e3 = 164.81f, e4 = 329.63f;
    // A quarter tone of slack, so a median read a few cents flat of E3 still counts as E3.
    constexpr float slack = 0.9715f;
    return range.medianHz < e3 * slack ? NeckRegion::lowStrings
         : range.medianHz < e4 * slack ? NeckRegion::middle
                                       : NeckRegion::highLead;
}

RegisterDrift judgeDrift (const NoteRange& reference, const NoteRange& take, RegisterDrift previous)
{
    if (! reference.known())
        return RegisterDrift::unknown;
    if (! take.known())
        return previous;
    const float apart = std::log2 (take.medianHz / reference.medianHz);
    if (previous == RegisterDrift::below && apart < -driftLeaveOctaves)
        return RegisterDrift::below;
    if (previous == RegisterDrift::above && apart > driftLeaveOctaves)
        return RegisterDrift::above;
    return apart <= -driftEnterOctaves ? RegisterDrift::below
         : apart >= driftEnterOctaves  ? RegisterDrift::above
                                       : RegisterDrift::near;
}

NoteCoverage coverageOf (const NoteRange& reference, const NoteRange& take)
{
    NoteCoverage c;
    if (! reference.known() || ! take.known())
        return c;
    c.known = true;
    c.guessBelow = take.lowHz > reference.lowHz * coverageSlack;
    c.guessAbove = take.highHz < reference.highHz / coverageSlack;
    c.sharedLowHz = std::max (reference.lowHz, take.lowHz);
    c.sharedHighHz = std::min (reference.highHz, take.highHz);
    c.shared = c.sharedHighHz * coverageSlack >= c.sharedLowHz;
    if (! c.shared)
        c.sharedLowHz = c.sharedHighHz = 0.0f;
    else if (c.sharedHighHz < c.sharedLowHz)
        c.sharedHighHz = c.sharedLowHz;   // they only touch: one note
    return c;
}
