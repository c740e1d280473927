#include "editor/PageRetry.h"

#include <algorithm>
#include <cmath>

void PageRetry::loadFailed (double nowMs)
{
    ++failed;
    const double delay = std::min (longestDelayMs, firstDelayMs * std::pow (2.0, std::min (failed - 1, 16)));
    nextTryMs = nowMs + delay;
}

void PageRetry::loaded()
{
    failed = 0;
    nextTryMs = -1.0;
}

bool PageRetry::tryDue (double nowMs)
{
    if (nextTryMs < 0.0 || nowMs < nextTryMs)
        return false;
    nextTryMs = -1.0;
    return true;
}
