#include "editor/ReferencePicking.h"

#include "tracks/ClipDecoder.h"
#include "tracks/TrackRequest.h"

#include <juce_audio_formats/juce_audio_formats.h>

ReferencePick checkChosenReference (const juce::File& chosen)
{
    ReferencePick pick;
    if (chosen == juce::File() || ! chosen.existsAsFile())
    {
        pick.reason = "cancel";
        return pick;
    }
    if (chosen.getSize() > maxReferenceFileBytes)
    {
        pick.reason = "toolarge";
        return pick;
    }

    pick.ok = true;
    pick.name = chosen.getFileNameWithoutExtension();
    pick.refUrl = makeLocalFileUrl (chosen);
    return pick;
}

double probeReferenceDuration (const juce::File& file)
{
    // The decoders the reference will be played with, asked only for what
    // the file says of itself: nothing is decoded here.
    const auto opened = openClipDecoder (file);
    if (opened.decoder == nullptr || opened.decoder->claimedFrames <= 0 || ! (opened.decoder->sampleRate > 0.0))
        return 0.0;
    return (double) opened.decoder->claimedFrames / opened.decoder->sampleRate;
}

juce::String makeNativeReferenceScript (const ReferencePick& pick)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("ok", pick.ok);
    object->setProperty ("reason", pick.reason);
    object->setProperty ("name", pick.name);
    object->setProperty ("refUrl", pick.refUrl);
    object->setProperty ("durationSec", pick.durationSec);
    const auto json = juce::JSON::toString (juce::var (object), false, 15);
    return "window.BV_onNativeReference&&window.BV_onNativeReference(" + json + ");";
}
