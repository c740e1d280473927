// Changes the listener would hear as a click reach the output through a short
// crossfade (10 ms): the monitored source and the host's bypass (the solo
// band fades in the listening aids). Outside a fade the output is exactly what it was before fades existed.
// Audio thread only, except preparation; nothing here allocates.

#include "plugin/BrevantProcessor.h"

#include <algorithm>

void BrevantProcessor::prepareFades()
{
    // Project and reference are unrelated signals: equal power keeps the
    // loudness steady through the switch. Bypass fades between two forms of
    // one signal: equal gain, which does not bulge. (The solo band's fade is
    // the listening aids' own.)
    prepareCrossfade (sourceFade, sampleRate, fadeSeconds, true);
    prepareCrossfade (bypassFade, sampleRate, fadeSeconds, false);
    const int channels = std::max ({ 2, getTotalNumInputChannels(), getTotalNumOutputChannels() });
    dryCopy.setSize (channels, blockCapacity, false, false, false);
    calledSincePrepare = false;
    sourceStarted = false;
}

void BrevantProcessor::processWithBypassFade (juce::AudioBuffer<float>& buffer, bool bypassNow)
{
    if (bypassNow != bypassHeard)
    {
        bypassHeard = bypassNow;
        if (calledSincePrepare)
            bypassFade.restart();
    }
    calledSincePrepare = true;

    const int n = buffer.getNumSamples();
    const int available = buffer.getNumChannels();
    const int ins = std::min (getTotalNumInputChannels(), available);
    const int outs = std::min (getTotalNumOutputChannels(), available);
    const bool fading = bypassFade.active() && n <= dryCopy.getNumSamples() && available <= dryCopy.getNumChannels();
    if (! fading)
        bypassFade.settle();

    if (bypassNow)
    {
        bypassed.store (true);
        stopIfNotCurrent();
    }
    if (! fading)
    {
        if (! bypassNow)
            runStages (buffer);
        else // the input passes, outputs without an input are silent
            for (int channel = ins; channel < outs; ++channel)
                buffer.clear (channel, 0, n);
        return;
    }

    // The dry signal, as bypass makes it.
    for (int channel = 0; channel < available; ++channel)
    {
        if (channel < ins)
            dryCopy.copyFrom (channel, 0, buffer, channel, 0, n);
        else
            dryCopy.clear (channel, 0, n);
    }

    // Both forms of this block, then from the one heard before to the other.
    runStages (buffer);
    if (bypassNow)
        bypassed.store (true);
    const int faded = fadeSamplesInBlock (bypassFade, n);
    for (int channel = 0; channel < outs; ++channel)
    {
        const float* dry = dryCopy.getReadPointer (channel);
        float* out = buffer.getWritePointer (channel);
        if (bypassNow)
        {
            mixChannel (bypassFade, out, dry, out, n);
            std::copy (dry + faded, dry + n, out + faded);
        }
        else
            mixChannel (bypassFade, dry, out, out, n);
    }
    advance (bypassFade, n);
}

void BrevantProcessor::switchSource (const BlockContext& block)
{
    // The reference is heard while it is monitored and a clip is installed
    // that plays or was rendered; the project otherwise, also while a new
    // reference is still being prepared (the mix, not silence).
    const bool reference = ! monitorProject.load() && referenceLength.load() > 0 && (block.rendered || playing.load());
    if (reference != referenceHeard)
    {
        referenceHeard = reference;
        if (sourceStarted)
            sourceFade.restart();
    }
    sourceStarted = true;
    if (! block.fits)
        sourceFade.settle();
    if (! sourceFade.active() && ! referenceHeard)
        return;

    const bool renderUsable = block.fits && ! referenceRender.hasBeenCleared();
    const int faded = fadeSamplesInBlock (sourceFade, block.n);
    for (int channel = 0; channel < block.outs; ++channel)
    {
        const float* ref = renderUsable && channel < referenceRender.getNumChannels() ? referenceRender.getReadPointer (channel) : nullptr;
        float* out = block.buffer.getWritePointer (channel);
        if (referenceHeard)
        {
            mixChannel (sourceFade, out, ref, out, block.n);
            if (ref != nullptr)
                std::copy (ref + faded, ref + block.n, out + faded);
            else
                std::fill (out + faded, out + block.n, 0.0f);
        }
        else
            mixChannel (sourceFade, ref, out, out, block.n);
    }
    advance (sourceFade, block.n);
}
