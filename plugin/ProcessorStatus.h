#pragma once

#include "plugin/HostGrid.h"

#include <cstdint>

// What the editor shows of the processor every tick, read in one call
// (BrevantProcessor::readStatus) instead of member by member. Each field is
// read from its own atomic, so the record is not one instant of the audio
// thread: every value is whole, and none is older than the call.
struct ProcessorStatus
{
    bool playing = false;
    double playheadSeconds = 0.0;
    int32_t referenceLength = -1; // samples of the installed clip; -1 before the first
    bool bypassed = false;
    bool soloActive = false;
    int32_t maxBlockSeen = 0;
    int32_t blockCapacity = 0;
    int32_t overflowCount = 0;
    HostGrid hostGrid;
};
