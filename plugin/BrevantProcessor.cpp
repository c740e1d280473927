#include "plugin/BrevantProcessor.h"
#include "plugin/SafeUtf8.h"

#include "editor/BrevantEditor.h"
#include "tracks/ReferenceClip.h"
#include "tracks/Workers.h"

#include <algorithm>
#include <limits>

std::atomic<BrevantProcessor*> BrevantProcessor::currentProcessor { nullptr };

namespace
{
constexpr double defaultSampleRate = 44100.0;
constexpr int minimumBlockCapacity = 16384;
constexpr int blockCapacityMargin = 4;

// Processors alive in this module. When the last one goes the host may unload
// the module next, so no worker of ours may be left running; cancelled
// downloads end within about a second.
std::atomic<int> liveProcessors { 0 };
constexpr int workerStopTimeoutMs = 3000;
} // namespace

BrevantProcessor::BrevantProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    ++liveProcessors;
}

BrevantProcessor::~BrevantProcessor()
{
    // Only the instance that is current may clear the pointer; another instance
    // may have become current in the meantime and must stay so.
    auto* self = this;
    currentProcessor.compare_exchange_strong (self, nullptr);

    if (--liveProcessors == 0)
        stopAllWorkers (workerStopTimeoutMs);
}

const juce::String BrevantProcessor::getName() const
{
    return "Calyra";
}

void BrevantProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : defaultSampleRate;

    // Hosts sometimes deliver blocks longer than they announce; a wide margin
    // keeps the audio thread from ever needing to grow a buffer.
    const auto requested = (int64_t) blockCapacityMargin * std::max (0, maximumExpectedSamplesPerBlock);
    blockCapacity = (int32_t) std::clamp<int64_t> (requested, minimumBlockCapacity, std::numeric_limits<int32_t>::max());
    publishedBlockCapacity.store (blockCapacity);

    const int renderChannels = std::max (2, getTotalNumOutputChannels());
    if (referenceRender.getNumChannels() != renderChannels || referenceRender.getNumSamples() != blockCapacity)
        referenceRender.setSize (renderChannels, blockCapacity, false, false, false);
    referenceRender.clear();
    player.prepareSwitch (sampleRate, renderChannels, blockCapacity);

    std::vector<float> (blockCapacity, 0.0f).swap (projectMono);
    std::vector<float> (blockCapacity, 0.0f).swap (referenceMono);

    prepareFades();
    aids.prepare (sampleRate, blockCapacity);
    fixChain.prepare (sampleRate);
    meters.prepare (sampleRate);
    {
        // Designs follow the settings at this rate. No block runs while the
        // host prepares, so the solo band is installed at once, with nothing
        // to fade from.
        const juce::ScopedLock lock (soloLock);
        remakeSoloDesign();
        aids.installSolo();
        rebuildBandSplits();
    }
}

void BrevantProcessor::releaseResources()
{
    // Buffers stay allocated: the host may resume without preparing again.
}

void BrevantProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    processWithBypassFade (buffer, true);
}

bool BrevantProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    const auto input = layouts.getMainInputChannelSet();
    return input == output || input.size() == 0;
}

double BrevantProcessor::getTailLengthSeconds() const
{
    // The reference plays on through silent project passages.
    return std::numeric_limits<double>::infinity();
}

bool BrevantProcessor::acceptsMidi() const { return false; }
bool BrevantProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* BrevantProcessor::createEditor()
{
    return new BrevantEditor (*this);
}

bool BrevantProcessor::hasEditor() const { return true; }

int BrevantProcessor::getNumPrograms() { return 1; }
int BrevantProcessor::getCurrentProgram() { return 0; }
void BrevantProcessor::setCurrentProgram (int) {}
const juce::String BrevantProcessor::getProgramName (int) { return {}; }
void BrevantProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
// The plug-in state is exactly the page's saved-state text as UTF-8: no header,
// no length, no terminator. The bytes a host restores are kept as they came,
// so whatever a project holds (a NUL, a damaged sequence) is saved back
// unchanged; only the page is handed repaired text.
void BrevantProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock (stateLock);
    destData.reset();
    // JUCE's copy of an empty block hands memcpy a null pointer.
    if (dawState.getSize() > 0)
        destData.append (dawState.getData(), dawState.getSize());
}

void BrevantProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    juce::MemoryBlock bytes (data, (size_t) sizeInBytes);
    const juce::ScopedLock lock (stateLock);
    dawState.swapWith (bytes);
}

void BrevantProcessor::setDawState (const juce::String& blob)
{
    juce::MemoryBlock bytes (blob.toRawUTF8(), blob.getNumBytesAsUTF8());
    const juce::ScopedLock lock (stateLock);
    dawState.swapWith (bytes);
}

juce::String BrevantProcessor::getDawState() const
{
    juce::MemoryBlock bytes;
    {
        const juce::ScopedLock lock (stateLock);
        if (dawState.getSize() > 0)
            bytes.append (dawState.getData(), dawState.getSize());
    }
    // A damaged project may hold anything; malformed text is repaired, not trusted.
    return stringFromUntrustedUtf8 (bytes.getData(), bytes.getSize());
}

//==============================================================================
void BrevantProcessor::setMonitor (bool project)
{
    monitorProject.exchange (project);
}

void BrevantProcessor::setAnalyzer (bool on)
{
    analyzerOn.exchange (on);
}

void BrevantProcessor::setAnalysisDetail (bool hiRes, double averageSeconds, bool scope)
{
    meters.setDetail (hiRes, averageSeconds, scope);
}

ProcessorStatus BrevantProcessor::readStatus() const
{
    ProcessorStatus status;
    status.playing = playing.load();
    status.playheadSeconds = getPlayheadSeconds();
    status.referenceLength = referenceLength.load();
    status.bypassed = bypassed.load();
    status.soloActive = soloActive.load();
    status.maxBlockSeen = maxBlockSeen.load();
    status.blockCapacity = publishedBlockCapacity.load();
    status.overflowCount = overflowCount.load();
    status.hostGrid = getHostGrid();
    return status;
}
