// What the editor prepares when the page starts a track: the file the strip
// offers for dragging, the cover the strip shows, and the reference clip the
// processor plays. Each runs on its own worker; a newer job of the same kind
// silently wins over an older one, and a closed window drops every result.

#include "editor/BrevantEditor.h"

#include "editor/ServiceOrigin.h"
#include "editor/UserFiles.h"
#include "plugin/BrevantProcessor.h"
#include "tracks/ClipArming.h"
#include "tracks/Downloads.h"
#include "tracks/TrackRequest.h"
#include "tracks/Workers.h"

namespace
{
juce::String clipArmFailedScript (const juce::String& reason)
{
    return "window.BV_clipArmFailed&&window.BV_clipArmFailed(\"" + reason + "\");";
}

// Freeing a whole decoded track takes milliseconds; the message thread must
// not stall for it, so the last reference goes away on a worker.
void releaseElsewhere (BrevantProcessor::ClipPtr clip)
{
    if (clip != nullptr)
        launchWorker ([held = std::move (clip)]() mutable { held = nullptr; });
}
} // namespace

void BrevantEditor::trackChanged (const juce::String& title, const juce::String& artist, const juce::String& url, const juce::String& art)
{
    onTrackChanged (title, artist, url, art);
}

void BrevantEditor::onTrackChanged (const juce::String& title, const juce::String& artist, const juce::String& url, const juce::String& art)
{
    // The page's current track is the active slot's.
    const int slot = processor.slots.active;
    auto& target = processor.slots[slot];
    target.title = title, target.artist = artist, target.url = url, target.art = art;
    processor.setTrackInfo (title, artist);
    processor.trackUrl = url;

    dragFile = juce::File();
    showPreparing (title, artist);

    // No reference plays until the new one is decoded.
    releaseElsewhere (processor.exchangeReferenceClip (nullptr));

    prepareDragFile (title, artist, url);
    armReferenceClip (slot, title, artist, url);
    fetchCover (art);
}

void BrevantEditor::armSlot (int slot, const juce::String& title, const juce::String& artist, const juce::String& url, const juce::String& art)
{
    if (! ReferenceSlots::isSlot (slot))
        return;
    if (slot == processor.slots.active)
    {
        lastTrackKey = trackKey (title, artist, url);
        onTrackChanged (title, artist, url, art);
        return;
    }
    auto& target = processor.slots[slot];
    // Asked again for the track it holds or is arming: nothing to do.
    if (target.title == title && target.artist == artist && target.url == url
        && (target.clip != nullptr || target.armStage == (int) ArmStage::arming))
        return;
    target.title = title, target.artist = artist, target.url = url, target.art = art;
    std::vector<BrevantProcessor::ClipPtr> released;
    processor.installSlotClip (slot, nullptr, released);
    for (auto& clip : released)
        releaseElsewhere (std::move (clip));
    armReferenceClip (slot, title, artist, url);
}

void BrevantEditor::selectSlot (int slot, bool keepPosition)
{
    auto& slots = processor.slots;
    if (! ReferenceSlots::isSlot (slot) || slot == slots.active)
        return;

    // What level matching learned stays with the slot it was learned for.
    slots[slots.active].levelMatch = { levelMatch.learned, levelMatch.refTrimDb, levelMatch.projTrimDb };
    processor.selectSlot (slot, keepPosition);
    const auto memory = slots[slot].levelMatch;
    if (memory.learned)
    {
        levelMatch.learned = true;
        levelMatch.refTrimDb = memory.refTrimDb;
        levelMatch.projTrimDb = memory.projTrimDb;
        levelMatch.count = LevelMatchLearner::snapshotsToLearn;
        processor.setLevelMatchGains (juce::Decibels::decibelsToGain (memory.refTrimDb), juce::Decibels::decibelsToGain (memory.projTrimDb),
                                      true, levelMatch.mode == levelMatchSoloOnly);
    }
    else
        resetLevelMatch();

    const auto& active = slots[slot];
    appendNativeLog ("slot: " + juce::String (slot + 1) + " active (" + active.title + " - " + active.artist + ", "
                     + (active.clip != nullptr ? "armed" : "not armed") + ")");
    lastTrackKey = trackKey (active.title, active.artist, active.url);
    armStage.exchange (active.armStage);
    showActiveTrack();
}

void BrevantEditor::showActiveTrack()
{
    const auto& active = processor.slots[processor.slots.active];
    dragFile = juce::File();
    ++dragGeneration;
    if (active.title.isEmpty())
    {
        dragStrip.ready = false;
        dragStrip.cover = juce::Image();
        dragStrip.prompt = DragStrip::initialPrompt();
        dragStrip.repaint();
        return;
    }
    showPreparing (active.title, active.artist);
    prepareDragFile (active.title, active.artist, active.url);
    fetchCover (active.art);
}

void BrevantEditor::resumeCurrentTrack()
{
    // The processor keeps the page's current track while the window is closed.
    const auto title = processor.trackTitle;
    const auto artist = processor.trackArtist;
    const auto url = processor.trackUrl;
    armStage.exchange (processor.slots[processor.slots.active].armStage);
    if (title.isEmpty())
        return;

    lastTrackKey = trackKey (title, artist, url);
    showPreparing (title, artist);

    prepareDragFile (title, artist, url);
    if (! processor.hasReferenceClip())
        armReferenceClip (processor.slots.active, title, artist, url);
}

void BrevantEditor::showPreparing (const juce::String& title, const juce::String& artist)
{
    dragTitle = title;
    dragArtist = artist;
    dragStrip.ready = false;
    dragStrip.prompt = DragStrip::preparingPrompt (title);
    dragStrip.repaint();
}

void BrevantEditor::offerDragFile (const juce::File& file, const juce::String& promptWithout)
{
    dragFile = file;
    dragStrip.ready = file != juce::File();
    if (! dragStrip.ready)
        dragStrip.prompt = promptWithout;
    dragStrip.repaint();
}

//==============================================================================
void BrevantEditor::prepareDragFile (const juce::String& title, const juce::String& artist, const juce::String& url)
{
    const int generation = ++dragGeneration;

    if (isLocalFileUrl (url))
    {
        // The user's own file is offered where it lies, not copied.
        const auto file = localFileOf (url);
        offerDragFile (file.existsAsFile() ? file : juce::File(), DragStrip::missingFilePrompt());
        return;
    }

    if (! makeDragFolder())
    {
        appendNativeLog ("drag file: cannot make the private folder " + getDragFolder().getFullPathName());
        offerDragFile (juce::File(), DragStrip::failedPrompt());
        return;
    }
    const auto target = getDragFolder().getChildFile (makeDragFileName (artist, title));

    const auto request = makeTrackRequest (serviceOrigin(), "/api/track-file", title, artist, url, authToken);
    if (request.refusal.isNotEmpty())
        appendNativeLog ("drag file: refused the page's url (" + request.refusal + "), nothing requested");

    launchWorker ([editor = juce::Component::SafePointer<BrevantEditor> (this), url = request.url, target, generation]
    {
        const bool ok = downloadToFile (url, target);
        juce::MessageManager::callAsync ([editor, target, generation, ok]
        {
            if (editor != nullptr)
                editor->dragFileDone (generation, ok && target.existsAsFile() ? target : juce::File());
        });
    });
}

void BrevantEditor::dragFileDone (int generation, const juce::File& file)
{
    if (generation == dragGeneration)
        offerDragFile (file, DragStrip::failedPrompt());
}

//==============================================================================
void BrevantEditor::fetchCover (const juce::String& art)
{
    const int generation = ++coverGeneration;
    dragStrip.cover = juce::Image();
    dragStrip.repaint();

    const auto url = makeCoverUrl (serviceOrigin(), art, authToken);
    if (url.isEmpty())
        return;

    launchWorker ([editor = juce::Component::SafePointer<BrevantEditor> (this), url, generation]
    {
        auto image = downloadImage (url);
        juce::MessageManager::callAsync ([editor, image, generation]
        {
            if (editor != nullptr && editor->coverGeneration == generation)
            {
                editor->dragStrip.cover = image;
                editor->dragStrip.repaint();
            }
        });
    });
}

//==============================================================================
void BrevantEditor::setSlotStage (int slot, ArmStage stage)
{
    processor.slots[slot].armStage = (int) stage;
    if (slot == processor.slots.active)
        armStage.exchange ((int) stage);
}

void BrevantEditor::armReferenceClip (int slot, const juce::String& title, const juce::String& artist, const juce::String& url)
{
    const double hostRate = processor.getSampleRate();
    const double targetRate = hostRate > 0.0 ? hostRate : 44100.0;
    const juce::Component::SafePointer<BrevantEditor> editor (this);
    const int generation = ++clipGenerations[(size_t) slot];
    setSlotStage (slot, ArmStage::arming);

    if (isLocalFileUrl (url))
    {
        const auto file = localFileOf (url);
        launchWorker ([editor, file, slot, generation, targetRate]
        {
            auto result = runLocalArming (file, targetRate);
            appendNativeLog ("reference file: decode=" + juce::String (result.clip != nullptr ? "ok" : "FAIL")
                             + (result.detail.isNotEmpty() ? " (" + result.detail + ")" : juce::String()));
            postArmResult (editor, slot, generation, std::move (result));
        });
        return;
    }

    ServiceArmJob job;
    job.targetRate = targetRate;
    job.clipFile = getDragFolder().getChildFile ("clip-" + makeDragFileName (artist, title));
    job.primary = makeTrackRequest (serviceOrigin(), "/api/track-raw", title, artist, url, authToken);
    if (url.isEmpty())
        job.fallback = makeTrackRequestUrl (serviceOrigin(), "/api/track-file", title, artist, {}, authToken);
    if (! makeDragFolder())
        appendNativeLog ("arm: cannot make the private folder " + getDragFolder().getFullPathName());

    appendNativeLog (armStartLogLine (title, artist, ! job.fallback.isEmpty()));

    launchWorker ([editor, job, slot, generation]
    {
        postArmResult (editor, slot, generation, runServiceArming (job, [] (const juce::String& line) { appendNativeLog (line); }));
    });
}

void BrevantEditor::postArmResult (juce::Component::SafePointer<BrevantEditor> editor, int slot, int generation, ArmResult result)
{
    // The result travels by move: the clip's only owner is the message, then
    // the processor, and a dropped one is freed on a worker.
    juce::MessageManager::callAsync ([editor, slot, generation, result = std::move (result)]() mutable
    {
        if (editor != nullptr)
            editor->clipArmDone (slot, generation, std::move (result));
        else
            releaseElsewhere (std::move (result.clip));
    });
}

void BrevantEditor::clipArmDone (int slot, int generation, ArmResult result)
{
    if (generation != clipGenerations[(size_t) slot])
    {
        releaseElsewhere (std::move (result.clip));
        return;
    }

    std::vector<BrevantProcessor::ClipPtr> released;
    if (result.clip != nullptr && ! processor.installSlotClip (slot, result.clip, released))
    {
        appendNativeLog ("arm: slot " + juce::String (slot + 1) + " refused: the references held would pass the memory ceiling");
        result.stage = ArmStage::noRoom;
        result.reason = "memory";
        releaseElsewhere (std::move (result.clip));
    }
    for (auto& clip : released)
        releaseElsewhere (std::move (clip));

    setSlotStage (slot, result.stage);
    if (result.reason.isNotEmpty() && slot == processor.slots.active)
        webView->evaluateJavascript (clipArmFailedScript (result.reason), nullptr);
}
