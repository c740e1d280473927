#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// The last several seconds of one source's mono signal, written by the audio
// thread and read by the message thread without either waiting: every sample
// is an atomic float, and a 64-bit count of samples ever written says where
// the newest one is. A reader copies a stretch and then checks that the
// writer did not come round and overwrite it meanwhile (the writer announces
// how far it is about to write before it writes, as a sequence lock does).
//
// The buffer is allocated once, at construction, so that a reader can never
// meet a buffer being replaced.
class SampleHistory
{
public:
    static constexpr int capacity = 1 << 17; // 2.7 s at 48 kHz, 0.68 s at 192 kHz

    SampleHistory();

    // Audio thread (or while no block runs).
    void push (const float* samples, int count);

    // Any thread: the number of samples ever pushed since the last clear.
    std::uint64_t written() const { return total.load (std::memory_order_acquire); }

    // Copies the count samples that end just before sample index end (end <=
    // written()). Returns false, with dest holding garbage, when any of them
    // is no longer in the buffer, or was overwritten while being copied.
    bool copy (std::uint64_t end, int count, float* dest) const;

private:
    void clear();

    std::unique_ptr<std::atomic<float>[]> ring;
    std::atomic<std::uint64_t> claimed { 0 }; // what the writer is about to reach: announced before it overwrites
    std::atomic<std::uint64_t> total { 0 };   // what it has reached
};
