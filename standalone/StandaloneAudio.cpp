/*
 * Connects an audio device's callback to the plug-in processor, using the mix player as transport.
 * prepare, called from audioDeviceAboutToStart, sizes a two-channel work buffer and prepares the
 * processor under its callback lock. Each device block is then cut into pieces no longer than that
 * buffer and filled from the mix or the first two inputs. The processor runs on each piece, and
 * the result is copied to the outputs. A shared flag, cleared in the destructor, lets rate
 * notifications queued on the message thread see that the object is gone.
 */
#include "standalone/StandaloneAudio.h"

#include <algorithm>
#include <cstring>

namespace
{
// Blocks longer than this are cut into pieces; devices announce their block
// size before they start, so this only matters for ones that lie about it.
constexpr int minimumWorkSamples = 16384;
} // namespace

StandaloneAudio::StandaloneAudio (juce::AudioProcessor& processorToRun, MixPlayer& mixToPlay)
    : processor (processorToRun), mix (mixToPlay)
{
    // The player is the processor's play head for as long as this object lives; the destructor
    // detaches it.
    processor.setPlayHead (&mix);
}

// Cleared first, so any queued rate notification skips onRateChanged.
StandaloneAudio::~StandaloneAudio()
{
    *alive = false;
    processor.setPlayHead (nullptr);
}

void StandaloneAudio::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    prepare (device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples());
}

void StandaloneAudio::prepare (double newRate, int blockSize)
{
    // At least 16384 samples or four block sizes, whichever is larger: a 512 block gets 16384 and
    // an 8192 block gets 32768.
    work.setSize (2, std::max (minimumWorkSamples, 4 * blockSize));
    midi.ensureSize (256);

    {
        // Holding the callback lock keeps processBlock from running while the processor is
        // prepared again.
        const juce::ScopedLock lock (processor.getCallbackLock());
        processor.setRateAndBufferSizeDetails (newRate, blockSize);
        processor.prepareToPlay (newRate, blockSize);
    }

    // exchange returns the old rate, so only a real change is posted. A restart at the same 48000
    // Hz posts nothing.
    if (rate.exchange (newRate) != newRate)
        juce::MessageManager::callAsync ([weak = std::weak_ptr<bool> (alive), this, newRate] {
            if (auto flag = weak.lock(); flag != nullptr && *flag && onRateChanged)
                onRateChanged (newRate);
        });
}

void StandaloneAudio::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                        int numOutputs, int numSamples,
                                                        const juce::AudioIODeviceCallbackContext&)
{
    // Read once, so the whole device block uses one source.
    const bool fromDevice = source.load() == Input::audioInput;
    int done = 0;
    while (done < numSamples)
    {
        const int n = std::min (numSamples - done, work.getNumSamples());
        float* left = work.getWritePointer (0);
        float* right = work.getWritePointer (1);

        // The mix advances whichever signal is heard: it is the transport.
        mix.render (left, right, n);
        if (fromDevice)
        {
            // A mono input feeds both channels. With no inputs the piece is silence, overwriting
            // what the mix wrote.
            const float* inLeft = numInputs > 0 ? inputs[0] : nullptr;
            const float* inRight = numInputs > 1 ? inputs[1] : inLeft;
            if (inLeft != nullptr && inRight != nullptr)
            {
                std::memcpy (left, inLeft + done, (size_t) n * sizeof (float));
                std::memcpy (right, inRight + done, (size_t) n * sizeof (float));
            }
            else
            {
                std::memset (left, 0, (size_t) n * sizeof (float));
                std::memset (right, 0, (size_t) n * sizeof (float));
            }
        }

        // Wraps the work buffer's own channels, limited to this piece's n samples.
        juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), 2, n);
        midi.clear();
        {
            const juce::ScopedLock lock (processor.getCallbackLock());
            // While the processor is suspended, the piece is cleared instead of processed.
            if (processor.isSuspended())
                block.clear();
            else
                processor.processBlock (block, midi);
        }

        // Null output channels are skipped, and channels from the third on get silence.
        for (int channel = 0; channel < numOutputs; ++channel)
        {
            if (outputs[channel] == nullptr)
                continue;
            if (channel < 2)
                std::memcpy (outputs[channel] + done, block.getReadPointer (channel), (size_t) n * sizeof (float));
            else
                std::memset (outputs[channel] + done, 0, (size_t) n * sizeof (float));
        }
        done += n;
    }
}

void StandaloneAudio::audioDeviceStopped()
{
    const juce::ScopedLock lock (processor.getCallbackLock());
    // Released under the same lock that processBlock runs under.
    processor.releaseResources();
}
