#include "dsp/ScopeRing.h"

#include <algorithm>
#include <cmath>

static_assert ((ScopeRing::capacity & (ScopeRing::capacity - 1)) == 0, "positions wrap by masking");

void ScopeRing::prepare (double sampleRate)
{
    step = std::max (1, (int) std::lround (sampleRate / pointsPerSecond));
    phase = 0;
}

void ScopeRing::push (const float* left, const float* right, int n, int channels)
{
    if (left == nullptr || n < 1)
        return;
    const bool mono = right == nullptr || channels < 2;
    // Points this block adds, announced before any is written.
    const int first = phase;
    const int count = first < n ? (n - 1 - first) / step + 1 : 0;
    const std::uint64_t start = total.load (std::memory_order_relaxed);
    claimed.store (start + (std::uint64_t) count, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);

    std::uint64_t w = start;
    for (int i = first; i < n; i += step, ++w)
    {
        const float l = left[i], r = mono ? l : right[i];
        const std::uint64_t slot = 2 * (w & (capacity - 1));
        points[slot].store (0.5f * (l + r), std::memory_order_relaxed);
        points[slot + 1].store (0.5f * (l - r), std::memory_order_relaxed);
    }
    phase = first + count * step - n;
    total.store (w, std::memory_order_release);
}

int ScopeRing::copyLatest (float* dest, int maxPoints) const
{
    const std::uint64_t end = total.load (std::memory_order_acquire);
    const int count = (int) std::min<std::uint64_t> ({ end, (std::uint64_t) std::max (0, maxPoints), (std::uint64_t) capacity });
    const std::uint64_t start = end - (std::uint64_t) count;
    for (int i = 0; i < count; ++i)
    {
        const std::uint64_t slot = 2 * ((start + (std::uint64_t) i) & (capacity - 1));
        dest[2 * i] = points[slot].load (std::memory_order_relaxed);
        dest[2 * i + 1] = points[slot + 1].load (std::memory_order_relaxed);
    }
    // Points the writer has claimed since may have replaced the oldest ones
    // copied (the fences pair as in SampleHistory): drop those.
    std::atomic_thread_fence (std::memory_order_acquire);
    const std::uint64_t reached = claimed.load (std::memory_order_relaxed);
    const int lost = (int) std::min<std::uint64_t> ((std::uint64_t) count, std::max<std::uint64_t> (reached - start, capacity) - capacity);
    if (lost > 0)
        std::copy (dest + 2 * lost, dest + 2 * count, dest);
    return count - lost;
}
