#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// One finished 100 ms stretch of a source: the mean square of each channel
// after K-weighting, and the measurement generation it belongs to (see
// LoudnessR128Feed). A mono source leaves channel 1 at 0.
struct LoudnessSubBlock
{
    double meanSquare[2] {};
    uint32_t generation = 0;
};

// Hands finished sub-blocks from the audio thread to the message thread
// without locks: one producer, one consumer, a fixed capacity. When the
// consumer falls behind by the whole capacity, new sub-blocks are dropped and
// counted rather than overwriting ones the consumer may be reading.
class LoudnessSubBlockRing
{
public:
    static constexpr uint32_t capacity = 256; // 25.6 s of audio; a power of two

    // Producer (audio thread). False when the ring was full and the sub-block
    // was dropped.
    bool push (const LoudnessSubBlock& block)
    {
        const uint32_t head = writeCount.load (std::memory_order_relaxed);
        if (head - readCount.load (std::memory_order_acquire) >= capacity)
        {
            droppedCount.fetch_add (1, std::memory_order_relaxed);
            return false;
        }
        slots[head % capacity] = block;
        writeCount.store (head + 1, std::memory_order_release);
        return true;
    }

    // Consumer (message thread). False when nothing is waiting.
    bool pop (LoudnessSubBlock& block)
    {
        const uint32_t tail = readCount.load (std::memory_order_relaxed);
        if (tail == writeCount.load (std::memory_order_acquire))
            return false;
        block = slots[tail % capacity];
        readCount.store (tail + 1, std::memory_order_release);
        return true;
    }

    // Sub-blocks dropped because the consumer was too slow, ever.
    uint64_t dropped() const { return droppedCount.load (std::memory_order_relaxed); }

private:
    std::array<LoudnessSubBlock, capacity> slots {};
    // Counts wrap; only differences matter. Apart, so that the two threads do
    // not share a cache line for them.
    alignas (64) std::atomic<uint32_t> writeCount { 0 };
    alignas (64) std::atomic<uint32_t> readCount { 0 };
    std::atomic<uint64_t> droppedCount { 0 };
};
