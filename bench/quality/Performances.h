#pragma once

// DI performances for the quality bench: what a player might record, each with its own note
// content, guitar, pickup and level. Plucked strings come from the demo's generator; the
// sampled ones are real instrument samples of a General MIDI soundfont played by FluidSynth.

#include <string>
#include <vector>

// A root of the harmony from start on: the lowest note the guitar starts in its second.
struct ChordRoot
{
    double start;
    int midi;
};

struct Performance
{
    std::string name;
    std::string description;
    int part;              // performances of one part play the same notes
    bool sampled;          // from the soundfont
    double lowestHz;       // lowest fundamental played
    double highestHz;      // highest fundamental played
    std::vector<float> di; // 44.1 kHz, as the interface records the guitar
    std::vector<ChordRoot> roots;   // one a second, for a bass to follow
};

// The soundfont the sampled performances use, from Debian's timgm6mb-soundfont.
std::string defaultSoundfont();

// All performances, seconds long each (the short one is 10 s). Without FluidSynth or without the
// soundfont file the sampled ones are left out, and why is written to skipped.
std::vector<Performance> makePerformances (double seconds, const std::string& soundfont, std::string& skipped);
