/*
 * Loads one bundle into a lilv world and takes its first plug-in. Lv2Host builds URID map and
 * unmap, an options list and the bounded-block feature, all pointing into the host object, so the
 * host must outlive and stay in place under every instance and UI given them. Lv2Instance
 * announces its block length through the host, instantiates with those features, connects every
 * port to a buffer it owns and activates. Each run call connects the audio buffers given, resets
 * the atom sequences and runs one block.
 */
#include "Lv2Host.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
// Frees its lilv node at scope exit; copying is forbidden so no node is freed twice.
struct Node
{
    explicit Node (LilvNode* n) : node (n) {}
    ~Node() { lilv_node_free (node); }
    Node (const Node&) = delete;
    Node& operator= (const Node&) = delete;
    LilvNode* node;
};

// The bundle as lilv wants it: an absolute folder URI ending in a slash.
std::string folderPath (const std::string& folder)
{
    char resolved[PATH_MAX];
    // realpath makes a relative folder absolute; when it fails, as for a missing folder, the text
    // is kept as given. A folder "x.lv2" becomes "/abs/x.lv2/".
    std::string path = realpath (folder.c_str(), resolved) != nullptr ? resolved : folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}
} // namespace

Lv2Host::Lv2Host (const std::string& bundleFolder)
{
    // The map and unmap handles point at this object, which is why Lv2Host cannot be copied.
    mapData.handle = this;
    mapData.map = &Lv2Host::mapUri;
    unmapData.handle = this;
    unmapData.unmap = &Lv2Host::unmapUrid;

    const auto intType = map (LV2_ATOM__Int);
    // The options point at maxBlock and sequenceBytes rather than copying them, so a later
    // announceMaxBlock is seen by the next instantiation. The list ends with an all-empty entry.
    options = {
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &sequenceBytes },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    mapFeatureData = { LV2_URID__map, &mapData };
    unmapFeatureData = { LV2_URID__unmap, &unmapData };
    optionsFeature = { LV2_OPTIONS__options, options.data() };
    boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    featureList = { &mapFeatureData, &unmapFeatureData, &optionsFeature, &boundedFeature, nullptr };

    theWorld = lilv_world_new();
    Node bundle (lilv_new_file_uri (theWorld, nullptr, folderPath (bundleFolder).c_str()));
    lilv_world_load_specifications (theWorld);
    lilv_world_load_plugin_classes (theWorld);
    lilv_world_load_bundle (theWorld, bundle.node);

    const LilvPlugins* plugins = lilv_world_get_all_plugins (theWorld);
    // Only the first plug-in lilv lists is kept.
    LILV_FOREACH (plugins, i, plugins)
    {
        thePlugin = lilv_plugins_get (plugins, i);
        break;
    }
    if (thePlugin == nullptr)
        problem = "no LV2 plug-in in " + bundleFolder;
}

Lv2Host::~Lv2Host()
{
    lilv_world_free (theWorld);
}

std::string Lv2Host::pluginUri() const
{
    return thePlugin != nullptr ? lilv_node_as_uri (lilv_plugin_get_uri (thePlugin)) : std::string();
}

// URIDs count from 1 in first-mapped order and a URI mapped again gets its old id: the first URI
// mapped, LV2_ATOM__Int, gets 1, the next new one 2. Names are held through unique_ptr so strings
// returned by unmap keep their address as the vector grows.
LV2_URID Lv2Host::map (const char* uri)
{
    const auto found = uris.find (uri);
    if (found != uris.end())
        return found->second;
    names.push_back (std::make_unique<std::string> (uri));
    const auto urid = (LV2_URID) names.size();
    uris.emplace (uri, urid);
    return urid;
}

const char* Lv2Host::unmap (LV2_URID urid) const
{
    // 0 and ids above the count mapped give nullptr.
    return urid >= 1 && urid <= names.size() ? names[urid - 1]->c_str() : nullptr;
}

LV2_URID Lv2Host::mapUri (LV2_URID_Map_Handle handle, const char* uri)
{
    return static_cast<Lv2Host*> (handle)->map (uri);
}

const char* Lv2Host::unmapUrid (LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
    return static_cast<Lv2Host*> (handle)->unmap (urid);
}

Lv2Instance::Lv2Instance (Lv2Host& h, double sampleRate, int maxBlock) : host (h)
{
    const LilvPlugin* plugin = host.plugin();
    if (plugin == nullptr)
        return;
    // Must come before instantiation, which reads the options.
    host.announceMaxBlock (maxBlock);
    instance = lilv_plugin_instantiate (plugin, sampleRate, host.features());
    if (instance == nullptr)
        return;

    LilvWorld* world = host.world();
    Node audioClass (lilv_new_uri (world, LV2_CORE__AudioPort));
    Node controlClass (lilv_new_uri (world, LV2_CORE__ControlPort));
    Node atomClass (lilv_new_uri (world, LV2_ATOM__AtomPort));
    Node inputClass (lilv_new_uri (world, LV2_CORE__InputPort));
    Node enabledDesignation (lilv_new_uri (world, LV2_CORE__enabled));
    sequenceType = host.map (LV2_ATOM__Sequence);
    chunkType = host.map (LV2_ATOM__Chunk);

    const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
    std::vector<float> defaults (numPorts, 0.0f);
    // Ports with no default get NaN here, replaced by 0 below.
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
    // Every port gets a one-float slot, but only control ports are connected to theirs.
    controls.assign (numPorts, std::vector<float> (1, 0.0f));
    const LilvPort* enabled = lilv_plugin_get_port_by_designation (plugin, inputClass.node, enabledDesignation.node);

    for (uint32_t index = 0; index < numPorts; ++index)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, index);
        const bool input = lilv_port_is_a (plugin, port, inputClass.node);
        if (lilv_port_is_a (plugin, port, audioClass.node))
        {
            (input ? audioIn : audioOut).push_back (index);
        }
        else if (lilv_port_is_a (plugin, port, controlClass.node))
        {
            controls[index][0] = std::isnan (defaults[index]) ? 0.0f : defaults[index];
            if (port == enabled)
                enabledPort = (int) index;
            lilv_instance_connect_port (instance, index, controls[index].data());
        }
        else if (lilv_port_is_a (plugin, port, atomClass.node))
        {
            (input ? atomIn : atomOut).push_back (index);
            // 65536 bytes held as 8192 uint64_t words, which keeps the sequence 8-byte aligned;
            // the size equals the sequenceBytes announced.
            atomBuffers.emplace_back ((size_t) (1 << 16) / sizeof (uint64_t), 0);
            lilv_instance_connect_port (instance, index, atomBuffers.back().data());
        }
        else
        {
            // Ports of any other type are connected to null.
            lilv_instance_connect_port (instance, index, nullptr);
        }
    }
    lilv_instance_activate (instance);
}

Lv2Instance::~Lv2Instance()
{
    if (instance != nullptr)
    {
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }
}

// Does nothing when the plug-in has no lv2:enabled input.
void Lv2Instance::setEnabled (bool enabled)
{
    if (enabledPort >= 0)
        controls[(size_t) enabledPort][0] = enabled ? 1.0f : 0.0f;
}

// The audio buffers are connected again on every call, so each block may use new pointers.
void Lv2Instance::run (const float* const* inputs, float* const* outputs, int numSamples)
{
    for (size_t i = 0; i < audioIn.size(); ++i)
        lilv_instance_connect_port (instance, audioIn[i], const_cast<float*> (inputs[i]));
    for (size_t i = 0; i < audioOut.size(); ++i)
        lilv_instance_connect_port (instance, audioOut[i], outputs[i]);

    // Empty input sequences; output sequences offer their whole capacity.
    size_t buffer = 0;
    for (auto* ports : { &atomIn, &atomOut })
        for (size_t i = 0; i < ports->size(); ++i, ++buffer)
        {
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atomBuffers[buffer].data());
            const bool in = ports == &atomIn;
            // An input's size covers the sequence body only, so it holds no events; an output
            // offers the whole buffer minus the atom header, 65536 − 8 = 65528 bytes.
            sequence->atom.size = in ? (uint32_t) sizeof (LV2_Atom_Sequence_Body)
                                     : (uint32_t) (atomBuffers[buffer].size() * sizeof (uint64_t) - sizeof (LV2_Atom));
            sequence->atom.type = in ? sequenceType : chunkType;
            sequence->body.unit = 0;
            sequence->body.pad = 0;
        }

    lilv_instance_run (instance, (uint32_t) numSamples);
}

const LV2_State_Interface* Lv2Instance::stateInterface() const
{
    return instance != nullptr ? static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface))
                               : nullptr;
}
