#include "bench/quality/Performances.h"

#include "engine/filters.h"
#include "tools/demo/DemoAudio.h"

#if VQ_HAVE_FLUIDSYNTH
#include <fluidsynth.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>

namespace
{
constexpr double rate = 44100.0;

struct Bend
{
    double time;       // seconds after the note's start
    double semitones;  // pitch offset from then on (glides are a run of points)
};

struct Note
{
    double start, seconds;
    int midi;
    float velocity;          // 0..1
    bool muted = false;      // palm-muted: short, dark, damped
    std::vector<Bend> bends; // sampled notes only (a plucked string's pitch is fixed)
};

struct Guitar
{
    float pickupHz;    // the pickup and cable's resonance
    float pickupQ;
    float level;       // peak of the DI
    float pick = 0.75f;  // brightness of the pick, for plucked strings
};

double hz (double midi)
{
    return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0);
}

struct Random
{
    uint32_t state;
    double next()   // 0 .. 1
    {
        state = state * 1664525u + 1013904223u;
        return (double) (state >> 8) / 16777216.0;
    }
    int below (int n) { return std::min (n - 1, (int) (next() * n)); }
    // A step of up to two degrees from `degree`, turned back at the ends of 0..last.
    int walk (int degree, int last)
    {
        int d = degree + below (5) - 2;
        if (d < 0)
            d = -d;
        if (d > last)
            d = 2 * last - d;
        return std::clamp (d, 0, last);
    }
};

// The pickup's resonant low-pass and the interface's DC block, then the level.
void pickup (std::vector<float>& x, const Guitar& g)
{
    BiquadObjExec lp, hp;
    lp.type = biquadType::lowPass;
    lp.frequency = g.pickupHz;
    lp.q = g.pickupQ;
    hp.type = biquadType::highPass;
    hp.frequency = 40.0f;
    BiquadObjExec_compile (&lp);
    BiquadObjExec_compile (&hp);
    BiquadObjExec_run (lp, x.data(), (int) x.size());
    BiquadObjExec_run (hp, x.data(), (int) x.size());
    float peak = 0.0f;
    for (float v : x)
        peak = std::max (peak, std::abs (v));
    for (auto& v : x)
        v *= peak > 0.0f ? g.level / peak : 0.0f;
}

std::vector<float> plucked (const std::vector<Note>& notes, double seconds, const Guitar& g, uint32_t seed)
{
    std::vector<float> out ((size_t) (seconds * rate), 0.0f);
    for (const auto& n : notes)
        addPluckedString (out, rate, (int) (n.start * rate), hz (n.midi), n.seconds, 0.4f * n.velocity,
                          n.muted ? 0.990f : 0.9985f, n.muted ? 0.35f : g.pick, seed);
    pickup (out, g);
    return out;
}

#if VQ_HAVE_FLUIDSYNTH
// The notes on one MIDI channel of a General MIDI guitar program; bends move the channel's
// pitch wheel (range 2 semitones), so bent notes do not overlap.
std::vector<float> sampled (const std::vector<Note>& notes, double seconds, const Guitar& g, int program,
                            const std::string& soundfont)
{
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum (settings, "synth.sample-rate", rate);
    fluid_settings_setint (settings, "synth.reverb.active", 0);
    fluid_settings_setint (settings, "synth.chorus.active", 0);
    fluid_settings_setnum (settings, "synth.gain", 0.4);
    fluid_synth_t* synth = new_fluid_synth (settings);
    std::vector<float> out ((size_t) (seconds * rate), 0.0f);
    if (synth != nullptr && fluid_synth_sfload (synth, soundfont.c_str(), 1) != FLUID_FAILED)
    {
        fluid_synth_program_change (synth, 0, program);
        fluid_synth_pitch_wheel_sens (synth, 0, 2);

        struct Event { double time; int kind; int key; int value; };   // kind 0 off, 1 bend, 2 on
        std::vector<Event> events;
        for (const auto& n : notes)
        {
            events.push_back ({ n.start, 2, n.midi, (int) std::lround (20 + 100 * n.velocity) });
            for (const auto& b : n.bends)
                events.push_back ({ n.start + b.time, 1, 0, (int) std::lround (8192 + 8191 * std::clamp (b.semitones / 2.0, -1.0, 1.0)) });
            events.push_back ({ n.start + n.seconds, 0, n.midi, 0 });
        }
        std::stable_sort (events.begin(), events.end(), [] (const Event& a, const Event& b)
                          { return a.time < b.time || (a.time == b.time && a.kind < b.kind); });

        std::vector<float> right (out.size());
        size_t done = 0;
        auto renderTo = [&] (double time)
        {
            const size_t until = std::min (out.size(), (size_t) std::max (0.0, time * rate));
            while (done < until)
            {
                const int n = (int) std::min<size_t> (4096, until - done);
                fluid_synth_write_float (synth, n, out.data() + done, 0, 1, right.data() + done, 0, 1);
                done += (size_t) n;
            }
        };
        for (const auto& e : events)
        {
            renderTo (e.time);
            if (e.kind == 2)
            {
                fluid_synth_pitch_bend (synth, 0, 8192);
                fluid_synth_noteon (synth, 0, e.key, e.value);
            }
            else if (e.kind == 1)
                fluid_synth_pitch_bend (synth, 0, e.value);
            else
                fluid_synth_noteoff (synth, 0, e.key);
        }
        renderTo (seconds);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = 0.5f * (out[i] + right[i]);
    }
    if (synth != nullptr)
        delete_fluid_synth (synth);
    delete_fluid_settings (settings);
    pickup (out, g);
    return out;
}
#endif

// Power chords on the low strings: root, fifth and octave on the beats, palm-muted chugs between.
std::vector<Note> powerChords (double seconds, Random& r)
{
    std::vector<Note> notes;
    const int roots[] = { 40, 43, 45, 48, 40, 47, 45, 43 };   // E2 G2 A2 C3 E2 B2 A2 G2
    const double eighth = 0.25;
    int step = 0;
    for (double t = 0.05; t < seconds - 0.6; t += eighth, ++step)
    {
        const int root = roots[(step / 8) % 8];
        const bool accent = step % 4 == 0 || (step % 8 == 6 && r.next() > 0.5);
        for (int k = 0; k < (accent ? 3 : 2); ++k)
        {
            Note n { t + 0.006 * k, accent ? 2.0 * eighth : 0.6 * eighth, root + (k == 2 ? 12 : 7 * k),
                     (float) (accent ? 0.9 + 0.1 * r.next() : 0.6 + 0.1 * r.next()), ! accent, {} };
            notes.push_back (n);
        }
    }
    return notes;
}

// Lead lines high on the neck: a walk over E minor pentatonic from E4 to A5, eighths and
// sixteenths with held notes at the ends of phrases.
std::vector<Note> leadLines (double seconds, Random& r)
{
    std::vector<Note> notes;
    const int scale[] = { 64, 67, 69, 71, 74, 76, 79, 81 };
    int degree = 3;
    double t = 0.1;
    while (t < seconds - 1.0)
    {
        const int length = 6 + r.below (7);
        for (int i = 0; i < length && t < seconds - 1.0; ++i)
        {
            degree = r.walk (degree, 7);
            const bool last = i == length - 1;
            const double d = last ? 0.8 + 0.4 * r.next() : (r.next() < 0.5 ? 0.15 : 0.3);
            notes.push_back ({ t, d, scale[degree], (float) (0.7 + 0.3 * r.next()), false, {} });
            t += d;
        }
        t += 0.3 + 0.4 * r.next();
    }
    return notes;
}

// The same part played again by someone else: a little slower, every note early or late by up
// to 30 ms, held for longer or shorter, picked harder or softer.
std::vector<Note> playedAgain (std::vector<Note> notes, double seconds, Random& r)
{
    for (auto& n : notes)
    {
        n.start = std::max (0.0, n.start * 1.03 + 0.06 * (r.next() - 0.5));
        n.seconds *= 0.8 + 0.4 * r.next();
        n.velocity = (float) std::clamp (n.velocity * (0.8 + 0.4 * r.next()), 0.2, 1.0);
    }
    notes.erase (std::remove_if (notes.begin(), notes.end(), [seconds] (const Note& n) { return n.start > seconds - 0.5; }),
                 notes.end());
    return notes;
}

// Strummed open chords, down and up, every string ringing.
std::vector<Note> openChords (double seconds, Random& r)
{
    const std::vector<std::vector<int>> shapes {
        { 40, 47, 52, 56, 59, 64 },   // E
        { 45, 52, 57, 61, 64 },       // A
        { 50, 57, 62, 66 },           // D
        { 43, 47, 50, 55, 59, 67 },   // G
        { 48, 52, 55, 60, 64 },       // C
        { 40, 47, 52, 55, 59, 64 },   // Em
    };
    std::vector<Note> notes;
    double t = 0.1;
    int strum = 0;
    while (t < seconds - 1.0)
    {
        const auto& chord = shapes[(size_t) ((strum / 4) % shapes.size())];
        const bool down = strum % 2 == 0;
        const double hold = strum % 4 == 3 ? 1.2 : 0.5;
        for (size_t k = 0; k < chord.size(); ++k)
        {
            const size_t string = down ? k : chord.size() - 1 - k;
            notes.push_back ({ t + 0.012 * (double) k, hold + 0.3, chord[string],
                               (float) ((down ? 0.8 : 0.6) + 0.2 * r.next()), false, {} });
        }
        t += hold;
        ++strum;
    }
    return notes;
}

// Single notes of a blues line in G (G2 .. C4), some slid into from below, some bent up a
// semitone or a tone and let down, long ones with vibrato.
std::vector<Note> slidesAndBends (double seconds, Random& r)
{
    const int line[] = { 43, 46, 48, 50, 53, 55, 58, 60 };
    std::vector<Note> notes;
    double t = 0.1;
    int degree = 2;
    while (t < seconds - 1.0)
    {
        degree = r.walk (degree, 7);
        const double d = 0.3 + 0.6 * r.next();
        Note n { t, d, line[degree], (float) (0.7 + 0.3 * r.next()), false, {} };
        const double kind = r.next();
        if (kind < 0.3)
        {
            // A slide up into the note from two semitones below, over 80 ms.
            for (int s = 0; s <= 8; ++s)
                n.bends.push_back ({ 0.01 * s, -2.0 + 2.0 * s / 8.0 });
        }
        else if (kind < 0.55)
        {
            const double amount = r.next() < 0.5 ? 1.0 : 2.0;
            for (int s = 0; s <= 10; ++s)
                n.bends.push_back ({ 0.1 + 0.015 * s, amount * s / 10.0 });
            for (int s = 0; s <= 10; ++s)
                n.bends.push_back ({ d * 0.7 + 0.01 * s, amount * (1.0 - s / 10.0) });
        }
        else if (d > 0.6)
        {
            for (double v = 0.15; v < d; v += 0.02)
                n.bends.push_back ({ v, 0.3 * std::sin (2.0 * 3.141592653589793 * 5.5 * (v - 0.15)) });
        }
        notes.push_back (n);
        t += d + 0.02;
    }
    return notes;
}

// A few notes left ringing, as a player might try a sound.
std::vector<Note> fewNotes()
{
    return { { 0.1, 2.2, 50, 0.9f, false, {} }, { 2.2, 2.0, 57, 0.8f, false, {} }, { 4.1, 2.0, 53, 0.85f, false, {} },
             { 6.0, 1.8, 48, 0.9f, false, {} }, { 7.7, 2.0, 50, 0.8f, false, {} } };
}

void range (const std::vector<Note>& notes, double& lowest, double& highest)
{
    lowest = 1e9;
    highest = 0.0;
    for (const auto& n : notes)
    {
        double low = n.midi, high = n.midi;
        for (const auto& b : n.bends)
        {
            low = std::min (low, n.midi + b.semitones);
            high = std::max (high, n.midi + b.semitones);
        }
        lowest = std::min (lowest, hz (low));
        highest = std::max (highest, hz (high));
    }
}
// Per second of the performance, the lowest note started in it (the one before where none is).
std::vector<ChordRoot> rootsOf (const std::vector<Note>& notes, double seconds)
{
    std::vector<ChordRoot> roots;
    int last = notes.empty() ? 40 : notes.front().midi;
    for (double t = 0.0; t < seconds; t += 1.0)
    {
        int lowest = 1000;
        for (const auto& n : notes)
            if (n.start >= t && n.start < t + 1.0)
                lowest = std::min (lowest, n.midi);
        if (lowest < 1000)
            last = lowest;
        roots.push_back ({ t, last });
    }
    return roots;
}
} // namespace

std::string defaultSoundfont()
{
    return "/usr/share/sounds/sf2/TimGM6mb.sf2";
}

std::vector<Performance> makePerformances (double seconds, const std::string& soundfont, std::string& skipped)
{
    std::vector<Performance> list;
    auto add = [&] (const char* name, const char* description, int part, bool isSampled, const std::vector<Note>& notes,
                    std::vector<float> di)
    {
        Performance p { name, description, part, isSampled, 0.0, 0.0, std::move (di), {} };
        range (notes, p.lowestHz, p.highestHz);
        p.roots = rootsOf (notes, (double) p.di.size() / rate);
        list.push_back (std::move (p));
    };

    Random r { 17 };
    const auto chords = powerChords (seconds, r);
    add ("power-chords", "low power chords and palm-muted chugs; plucked, bridge pickup", 0, false, chords,
         plucked (chords, seconds, { 4800.0f, 1.2f, 0.5f, 0.8f }, 101));
    const auto lead = leadLines (seconds, r);
    add ("lead-lines", "lead lines high on the neck; plucked, neck pickup", 1, false, lead,
         plucked (lead, seconds, { 3600.0f, 1.5f, 0.35f, 0.75f }, 202));
    const auto again = playedAgain (lead, seconds, r);
    add ("lead-lines-again", "the lead lines played again on another guitar: other timing, bridge pickup, a darker pick, +3 dB",
         1, false, again, plucked (again, seconds, { 4600.0f, 1.2f, 0.5f, 0.6f }, 404));
    const auto few = fewNotes();
    add ("few-notes", "10 s: five notes left ringing; plucked, middle pickup", 2, false, few,
         plucked (few, 10.0, { 4200.0f, 1.4f, 0.45f, 0.7f }, 303));

    bool canSample = false;
#if VQ_HAVE_FLUIDSYNTH
    canSample = std::ifstream (soundfont).good();
    if (! canSample)
        skipped = "the soundfont " + soundfont + " is missing (Debian: timgm6mb-soundfont)";
#else
    skipped = "this build has no FluidSynth (Debian: libfluidsynth-dev)";
#endif
    if (canSample)
    {
#if VQ_HAVE_FLUIDSYNTH
        const auto open = openChords (seconds, r);
        add ("open-chords", "strummed open chords; sampled electric guitar, middle pickup", 3, true, open,
             sampled (open, seconds, { 4200.0f, 1.0f, 0.45f }, 27, soundfont));
        const auto slides = slidesAndBends (seconds, r);
        add ("slides-bends", "single notes with slides, bends and vibrato; sampled electric guitar, neck pickup", 4, true, slides,
             sampled (slides, seconds, { 3500.0f, 1.5f, 0.4f }, 27, soundfont));
#endif
    }
    else
        skipped += ": left out open-chords and slides-bends";
    return list;
}
