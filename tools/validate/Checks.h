#pragma once

#include "tools/validate/PluginUnderTest.h"

#include <vector>

// What a check found: whether it passed, and in a line what it measured or what went wrong.
struct CheckResult
{
    bool passed = false;
    juce::String detail;
};

struct Check
{
    const char* name;
    CheckResult (*run) (const PluginUnderTest&);
    bool needsDisplay = false;
};

// Every check, in the order they run; each opens its own instances.
const std::vector<Check>& allChecks();
