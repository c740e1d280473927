#pragma once

#include "plugin/BrevantProcessor.h"

#include <atomic>
#include <functional>
#include <thread>

// The processor's block callback running on a thread of its own, block after
// block, as a host's audio thread runs it, while the test's thread plays the
// message thread. fill, when given, writes each block's input first (on the
// audio thread); otherwise the block keeps what the last one left.
class AudioThreadLoop
{
public:
    using Fill = std::function<void (juce::AudioBuffer<float>&)>;

    AudioThreadLoop (BrevantProcessor& processor, int blockSize, Fill fill = {})
        : thread ([this, &processor, blockSize, fill]
          {
              juce::AudioBuffer<float> buffer (2, blockSize);
              buffer.clear();
              juce::MidiBuffer midi;
              while (! done.load())
              {
                  if (fill)
                      fill (buffer);
                  processor.processBlock (buffer, midi);
                  count.fetch_add (1);
              }
          })
    {
    }

    ~AudioThreadLoop() { stop(); }

    int blocks() const { return count.load(); }

    // Lets the audio thread run ten more blocks, so it takes over the last
    // changes, then stops it.
    void finish()
    {
        const int seen = blocks();
        while (blocks() < seen + 10)
            std::this_thread::yield();
        stop();
    }

    void stop()
    {
        done.store (true);
        if (thread.joinable())
            thread.join();
    }

private:
    std::atomic<bool> done { false };
    std::atomic<int> count { 0 };
    std::thread thread;
};
