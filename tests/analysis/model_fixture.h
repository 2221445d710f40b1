#pragma once

#include "engine/quorvana.h"

#include <memory>

// The model is some 180 MB: tests in one process share one and set what they use.
inline Quorvana& sharedTestModel()
{
    static auto model = std::make_unique<Quorvana>();
    return *model;
}
