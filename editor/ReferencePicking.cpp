#include "editor/ReferencePicking.h"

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
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file.createInputStream()));
    if (reader == nullptr || ! (reader->sampleRate > 0.0))
        return 0.0;
    return (double) reader->lengthInSamples / reader->sampleRate;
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
