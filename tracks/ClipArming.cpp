#include "tracks/ClipArming.h"

#include "tracks/Downloads.h"

namespace
{
juce::String okOrFail (bool ok)
{
    return ok ? "ok" : "FAIL";
}

struct Attempt
{
    bool fetched = false;
    BrevantProcessor::Clip::Ptr clip;
};

// One source: download into a private file, decode it, log, delete it.
Attempt trySource (const juce::URL& url, const juce::File& clipFile, double targetRate, const juce::String& label,
                   const ArmLog& log)
{
    const juce::TemporaryFile download (clipFile, juce::TemporaryFile::useHiddenFile);
    const auto& file = download.getFile();

    Attempt attempt;
    attempt.fetched = downloadToFile (url, file);
    juce::String why;
    if (attempt.fetched && file.existsAsFile())
    {
        auto load = loadClip (file, targetRate);
        attempt.clip = load.clip;
        why = load.error;
    }

    log ("arm " + label + ": fetch=" + okOrFail (attempt.fetched) + " bytes="
         + juce::String (file.existsAsFile() ? file.getSize() : (juce::int64) 0) + " decode=" + okOrFail (attempt.clip != nullptr)
         + (why.isNotEmpty() ? " (" + why + ")" : juce::String()));
    return attempt;
}
} // namespace

ArmResult runServiceArming (const ServiceArmJob& job, const ArmLog& log)
{
    ArmResult result;
    bool fetched = false;

    if (job.primary.refusal.isNotEmpty())
        log ("arm raw: refused the page's url (" + job.primary.refusal + "), nothing requested");

    // A refused url is an empty URL: the attempt fails without a request.
    auto primary = trySource (job.primary.url, job.clipFile, job.targetRate, "raw", log);
    fetched = primary.fetched;
    if (primary.clip != nullptr)
    {
        result.clip = primary.clip;
        result.stage = ArmStage::armed;
    }

    if (result.clip == nullptr && ! job.fallback.isEmpty())
    {
        auto fallback = trySource (job.fallback, job.clipFile, job.targetRate, "fallback", log);
        fetched = fetched || fallback.fetched;
        if (fallback.clip != nullptr)
        {
            result.clip = fallback.clip;
            result.stage = ArmStage::armedFromFallback;
        }
    }

    if (result.clip == nullptr)
    {
        result.stage = fetched ? ArmStage::decodeFailed : ArmStage::fetchFailed;
        result.reason = fetched ? "decode" : "fetch";
    }

    const auto samples = result.clip != nullptr ? result.clip->buffer.getNumSamples() : 0;
    log ("arm result: stage=" + juce::String ((int) result.stage) + " clipSamples=" + juce::String (samples));
    return result;
}

ArmResult runLocalArming (const juce::File& file, double targetRate)
{
    ArmResult result;
    if (file.existsAsFile())
    {
        auto load = loadClip (file, targetRate);
        result.clip = load.clip;
        result.detail = load.error;
    }
    result.stage = result.clip != nullptr ? ArmStage::armed : ArmStage::decodeFailed;
    result.reason = result.clip != nullptr ? juce::String() : juce::String ("decode");
    return result;
}

juce::String armStartLogLine (const juce::String& title, const juce::String& artist, bool hasFallback)
{
    return "arm start: " + title + " - " + artist + (hasFallback ? "" : " (no fallback)");
}
