#pragma once

#include <cstdint>

// The host transport as the editor shows it: tempo, time signature, position.
struct HostGrid
{
    bool valid = false;
    double bpm = 0.0;
    int32_t numerator = 4;
    int32_t denominator = 4;
    double ppq = 0.0;
    bool isPlaying = false;
};
