#pragma once

// Known reference chains for the quality bench: what a record's guitar went through, written
// out so that the bench knows the right answer. Each runs at 44.1 kHz, its waveshapers four
// times oversampled so that the reference carries no aliasing a real amplifier would not make.

#include <vector>

struct ReferenceChain
{
    const char* name;
    const char* character;   // one line for the table
    int category;            // the DistortionCategory a player would answer
    void (*apply) (std::vector<float>& signal);
};

const std::vector<ReferenceChain>& referenceChains();

// The chain applied to a copy of the DI.
std::vector<float> applyChain (const ReferenceChain& chain, const std::vector<float>& di);
