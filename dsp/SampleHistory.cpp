#include "dsp/SampleHistory.h"

static_assert ((SampleHistory::capacity & (SampleHistory::capacity - 1)) == 0, "positions wrap by masking");
static_assert (std::atomic<float>::is_always_lock_free && std::atomic<std::uint64_t>::is_always_lock_free,
               "the history is shared without locks");

namespace
{
constexpr std::uint64_t mask = SampleHistory::capacity - 1;
}

SampleHistory::SampleHistory() : ring (new std::atomic<float>[capacity])
{
    clear();
}

void SampleHistory::push (const float* samples, int count)
{
    if (samples == nullptr || count < 1)
        return;
    const std::uint64_t start = total.load (std::memory_order_relaxed); // this thread is the only writer
    claimed.store (start + (std::uint64_t) count, std::memory_order_relaxed);
    // A reader that sees any of the samples below also sees the claim.
    std::atomic_thread_fence (std::memory_order_release);
    for (int i = 0; i < count; ++i)
        ring[(start + (std::uint64_t) i) & mask].store (samples[i], std::memory_order_relaxed);
    // Release: a reader that sees the new count also sees the samples behind it.
    total.store (start + (std::uint64_t) count, std::memory_order_release);
}

void SampleHistory::clear()
{
    for (int i = 0; i < capacity; ++i)
        ring[(size_t) i].store (0.0f, std::memory_order_relaxed);
    claimed.store (0, std::memory_order_relaxed);
    total.store (0, std::memory_order_release);
}

bool SampleHistory::copy (std::uint64_t end, int count, float* dest) const
{
    if (count < 0 || count > capacity || end < (std::uint64_t) count || end > written())
        return false;
    const std::uint64_t start = end - (std::uint64_t) count;
    if (written() - start > (std::uint64_t) capacity)
        return false;
    for (int i = 0; i < count; ++i)
        dest[i] = ring[(start + (std::uint64_t) i) & mask].load (std::memory_order_relaxed);
    // Had any sample copied been overwritten, the fence pairs with the
    // writer's, and the claim it made before overwriting is seen here.
    std::atomic_thread_fence (std::memory_order_acquire);
    return claimed.load (std::memory_order_relaxed) - start <= (std::uint64_t) capacity;
}
