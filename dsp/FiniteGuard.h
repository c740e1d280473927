#pragma once

#include <cmath>

// Published meter values must never be NaN or infinite: the page cannot draw
// them and a running average that takes one in keeps it for good. A value that
// is no longer finite starts again from 0 (silence).
inline float finiteOrZero (float v)
{
    return std::isfinite (v) ? v : 0.0f;
}
