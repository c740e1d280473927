#pragma once

// A small LV2 host on lilv, as Linux DAWs host LV2 plug-ins: it maps URIDs,
// announces a bounded block length through the options interface, connects
// every port (audio, control with its default, atom sequences) and runs the
// plug-in block by block. Used by calyra-lv2host and by the tests.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class Lv2Host
{
public:
    // Loads the bundle folder (not the LV2 path: only this bundle is seen).
    explicit Lv2Host (const std::string& bundleFolder);
    ~Lv2Host();
    Lv2Host (const Lv2Host&) = delete; // the features point into it
    Lv2Host& operator= (const Lv2Host&) = delete;

    // The one plug-in the bundle describes; empty when it describes none.
    const LilvPlugin* plugin() const { return thePlugin; }
    std::string pluginUri() const;
    std::string error() const { return problem; }

    LV2_URID map (const char* uri);
    const char* unmap (LV2_URID urid) const;
    LV2_URID_Map* mapFeature() { return &mapData; }
    const LV2_Feature* const* features() const { return featureList.data(); }

    LilvWorld* world() const { return theWorld; }

    // The maximum block length the options feature announces to the next
    // instance made.
    void announceMaxBlock (int32_t samples) { maxBlock = samples; }

private:
    static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri);
    static const char* unmapUrid (LV2_URID_Unmap_Handle handle, LV2_URID urid);

    LilvWorld* theWorld = nullptr;
    const LilvPlugin* thePlugin = nullptr;
    std::string problem;

    std::map<std::string, LV2_URID> uris;
    std::vector<std::unique_ptr<std::string>> names;
    LV2_URID_Map mapData {};
    LV2_URID_Unmap unmapData {};

    int32_t maxBlock = 4096;
    int32_t sequenceBytes = 1 << 16;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeatureData {}, unmapFeatureData {}, optionsFeature {}, boundedFeature {};
    std::vector<const LV2_Feature*> featureList;
};

// One running instance of the host's plug-in, stereo in and out.
class Lv2Instance
{
public:
    Lv2Instance (Lv2Host& host, double sampleRate, int maxBlock);
    ~Lv2Instance();
    Lv2Instance (const Lv2Instance&) = delete; // its ports point into it
    Lv2Instance& operator= (const Lv2Instance&) = delete;

    bool valid() const { return instance != nullptr; }
    int audioInputs() const { return (int) audioIn.size(); }
    int audioOutputs() const { return (int) audioOut.size(); }

    // lv2:enabled, when the plug-in has that port: false bypasses it.
    void setEnabled (bool enabled);

    // Runs one block: inputs and outputs hold one pointer per audio port.
    void run (const float* const* inputs, float* const* outputs, int numSamples);

    LilvInstance* lilvInstance() const { return instance; }
    const LV2_State_Interface* stateInterface() const;

private:
    Lv2Host& host;
    LilvInstance* instance = nullptr;
    std::vector<uint32_t> audioIn, audioOut;
    std::vector<std::vector<float>> controls; // one value per port, control ports only used
    std::vector<uint32_t> atomIn, atomOut;
    std::vector<std::vector<uint64_t>> atomBuffers; // 8-byte aligned
    int enabledPort = -1;
    LV2_URID sequenceType = 0, chunkType = 0;
};
