// Where playing sits on the neck: the central note range of known notes, the verdict on a take
// against the reference, and the watch that reads both off the message and audio threads.
#include "analysis/note_range.h"
#include "analysis/pitch.h"
#include "analysis/register_proxy.h"
#include "analysis/register_watch.h"
#include "engine/quorvana.h"
#include "guitar_signal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace
{
double midiHz (int midi)
{
    return 440.0 * std::pow (2.0, (midi - 69) / 12.0);
}

// The notes in turn, one every half second, each left ringing; every note a power chord (root,
// fifth, octave) when `chords` is set.
std::vector<float> pluckNotes (const std::vector<int>& notes, double seconds, bool chords = false)
{
    std::vector<float> out ((size_t) (seconds * 44100.0));
    uint32_t seed = 5;
    size_t i = 0;
    for (double t = 0.02; t < seconds - 0.3; t += 0.5, ++i)
        for (int k = 0; k < (chords ? 3 : 1); ++k)
            testsignal::addPluck (out, { t + 0.004 * k, midiHz (notes[i % notes.size()] + (k == 1 ? 7 : 12 * (k / 2))), 0.3f, 0.9 }, seed);
    return out;
}

NoteRange around (float medianHz)
{
    return { medianHz / 1.5f, medianHz, medianHz * 1.5f };
}
} // namespace

TEST (NoteRange, ReadsKnownNotesAsAGuitaristNamesThem)
{
    const struct { const char* name; std::vector<int> notes; bool chords; float drive; const char* low; const char* high; NeckRegion where; } cases[] = {
        { "lead lines, E4 to A5", { 64, 69, 76, 81 }, false, 0.0f, "E4", "A5", NeckRegion::highLead },
        { "power chords on E2, A2 and D3", { 40, 45, 50 }, true, 0.0f, "E2", "D3", NeckRegion::lowStrings },
        // Through a drive each chord has a difference tone an octave under its root.
        { "the same chords driven hard", { 40, 45, 43 }, true, 30.0f, "E2", "A2", NeckRegion::lowStrings },
        { "single notes, G3 to D4", { 55, 59, 62 }, false, 0.0f, "G3", "D4", NeckRegion::middle },
        { "one note, F#3", { 54 }, false, 0.0f, "F#3", "F#3", NeckRegion::middle },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto x = pluckNotes (c.notes, 8.0, c.chords);
        if (c.drive > 0.0f)
            for (auto& v : x)
                v = std::tanh (c.drive * v);
        const auto range = noteRangeOf (referenceRegister (x.data(), (int) x.size()));
        ASSERT_TRUE (range.known());
        EXPECT_EQ (noteName (range.lowHz), c.low);
        EXPECT_EQ (noteName (range.highHz), c.high);
        EXPECT_EQ (neckRegionOf (range), c.where);
    }
    const std::vector<float> silence (8 * 44100, 0.0f);
    EXPECT_FALSE (noteRangeOf (referenceRegister (silence.data(), (int) silence.size())).known());
}

TEST (NoteRange, NamesNotesAtTheirEdges)
{
    const struct { float hz; const char* name; } cases[] = {
        { 440.0f, "A4" }, { 82.41f, "E2" }, { 261.63f, "C4" }, { 246.94f, "B3" }, { 185.0f, "F#3" },
        { 452.0f, "A4" },   // 46 cents sharp is still A4
        { 454.0f, "A#4" },  // 54 cents sharp is A#4
        { 1318.5f, "E6" }, { 0.0f, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (noteName (c.hz), c.name) << c.hz;
}

TEST (NoteRange, JudgesTheTakeAgainstTheReferenceWithoutFlicker)
{
    using D = RegisterDrift;
    const float reference = 440.0f;
    const struct { const char* name; float takeOctaves; D previous; D expected; } cases[] = {
        { "same notes", 0.0f, D::unknown, D::near },
        { "a fifth below", -0.58f, D::near, D::near },
        { "an octave below", -1.0f, D::near, D::below },
        { "two octaves above", 2.0f, D::unknown, D::above },
        { "just past the edge below", -0.76f, D::near, D::below },
        { "inside the edge, not yet below", -0.7f, D::near, D::near },
        { "back within the edge but not half an octave: stays below", -0.6f, D::below, D::below },
        { "back within half an octave", -0.45f, D::below, D::near },
        { "above, easing back to two thirds of an octave: stays above", 0.66f, D::above, D::above },
        { "from below straight to above", 1.0f, D::below, D::above },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (judgeDrift (around (reference), around (reference * std::exp2 (c.takeOctaves)), c.previous), c.expected);
    }
    // A pause in the take keeps the verdict; a reference without notes gives none.
    EXPECT_EQ (judgeDrift (around (reference), {}, D::below), D::below);
    EXPECT_EQ (judgeDrift ({}, around (reference / 4.0f), D::below), D::unknown);
}

TEST (NoteRange, CoverageSaysWhichOfTheReferencesNotesTheTakePlayed)
{
    const NoteRange reference { 330.0f, 500.0f, 880.0f };
    const struct { const char* name; NoteRange take; bool shared, below, above; float lowHz, highHz; } cases[] = {
        { "the same notes", { 329.0f, 480.0f, 900.0f }, true, false, false, 330.0f, 880.0f },
        { "a scale step short at both ends still covers", { 390.0f, 500.0f, 745.0f }, true, false, false, 390.0f, 745.0f },
        { "a fourth short at the bottom does not", { 440.0f, 560.0f, 880.0f }, true, true, false, 440.0f, 880.0f },
        { "lower: the top is a guess", { 110.0f, 200.0f, 440.0f }, true, false, true, 330.0f, 440.0f },
        { "higher: the bottom is a guess", { 660.0f, 900.0f, 1400.0f }, true, true, false, 660.0f, 880.0f },
        { "inside: both ends are guesses", { 440.0f, 500.0f, 660.0f }, true, true, true, 440.0f, 660.0f },
        { "two octaves below: nothing shared", { 82.0f, 110.0f, 220.0f }, false, false, true, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto coverage = coverageOf (reference, c.take);
        EXPECT_TRUE (coverage.known);
        EXPECT_EQ (coverage.shared, c.shared);
        EXPECT_EQ (coverage.guessBelow, c.below);
        EXPECT_EQ (coverage.guessAbove, c.above);
        EXPECT_FLOAT_EQ (coverage.sharedLowHz, c.lowHz);
        EXPECT_FLOAT_EQ (coverage.sharedHighHz, c.highHz);
    }
    EXPECT_FALSE (coverageOf (reference, {}).known);
    EXPECT_FALSE (coverageOf ({}, reference).known);
}

// The watch on its own thread, with this thread playing the audio thread's part: it writes the
// take and then moves the recorded count, as the processor does.
TEST (RegisterWatch, ReadsTheRegionAndSaysWhenTheTakeDriftsBelowIt)
{
    auto model = std::make_unique<Quorvana>();
    const auto lead = pluckNotes ({ 64, 69, 76, 81 }, 10.0);
    ASSERT_TRUE (model->loadTrack (lead.data(), (uint32_t) lead.size(), "lead"));
    model->setRegion (0, (int) lead.size());
    RegisterWatch watch (*model);

    auto waitFor = [&] (auto done)
    {
        for (int i = 0; i < 200 && ! done (watch.latest()); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        return watch.latest();
    };
    auto reading = waitFor ([&] (const RegisterWatch::Reading& r) { return r.isOf (model->trackSerial.load(), 0, (int) lead.size()); });
    ASSERT_TRUE (reading.isOf (model->trackSerial.load(), 0, (int) lead.size()));
    EXPECT_EQ (noteName (reading.region.lowHz), "E4");
    EXPECT_EQ (noteName (reading.region.highHz), "A5");

    // A recording flag raised by hand with no take buffer behind it, as a window test may do:
    // nothing to read, nothing to say.
    model->recordedSamples = 10 * 44100;
    model->isRecording = 1;
    std::this_thread::sleep_for (std::chrono::milliseconds (1200));
    EXPECT_EQ (watch.latest().drift, RegisterDrift::unknown);

    // Power chords two octaves under it: nothing is said before the take has a few seconds,
    // then "below".
    model->startRecording();
    const auto low = pluckNotes ({ 40, 45, 50 }, 8.0, true);
    auto play = [&] (const std::vector<float>& x, int from, int to)
    {
        std::copy (x.begin() + from, x.begin() + to, model->recording + model->recordedSamples.load());
        model->recordedSamples.fetch_add (to - from);
    };
    play (low, 0, 3 * 44100);
    std::this_thread::sleep_for (std::chrono::milliseconds (1200));
    EXPECT_EQ (watch.latest().drift, RegisterDrift::unknown);
    play (low, 3 * 44100, (int) low.size());
    reading = waitFor ([] (const RegisterWatch::Reading& r) { return r.drift == RegisterDrift::below; });
    EXPECT_EQ (reading.drift, RegisterDrift::below);

    // The reference's own notes take over the stretch judged, and the warning goes.
    play (lead, 0, (int) lead.size());
    reading = waitFor ([] (const RegisterWatch::Reading& r) { return r.drift == RegisterDrift::near; });
    EXPECT_EQ (reading.drift, RegisterDrift::near);

    // No recording, no verdict.
    model->isRecording = 0;
    reading = waitFor ([] (const RegisterWatch::Reading& r) { return r.drift == RegisterDrift::unknown; });
    EXPECT_EQ (reading.drift, RegisterDrift::unknown);
}
