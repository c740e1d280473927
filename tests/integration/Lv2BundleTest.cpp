// The LV2 bundle as LV2 hosts see it: lilv's own tools list it with its ports,
// its data validates against the LV2 specifications, it processes audio in
// calyra-lv2host (lilv, as DAWs host LV2) exactly as the VST3 does, and its
// state survives a host's session file byte for byte, as the processor keeps
// it.

#include "Lv2Host.h"
#include "plugin/BrevantProcessor.h"
#include "tests/integration/HostRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace
{
const juce::File lv2Bundle { CALYRA_LV2_BUNDLE };
const juce::String lv2Uri { "urn:calyra:plugin:calyra" };

struct ToolRun
{
    int exitCode = -1;
    juce::String output;
};

// Runs a tool with LV2_PATH holding only the built bundle's folder.
ToolRun runTool (juce::StringArray args)
{
    setenv ("LV2_PATH", lv2Bundle.getParentDirectory().getFullPathName().toRawUTF8(), 1);
    juce::ChildProcess process;
    ToolRun run;
    if (process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        run.output = process.readAllProcessOutput();
        if (process.waitForProcessToFinish (120000))
            run.exitCode = (int) process.getExitCode();
    }
    unsetenv ("LV2_PATH");
    return run;
}
} // namespace

TEST (Lv2Bundle, LilvListsThePluginWithItsPortsAndTheDataValidates)
{
    const auto listed = runTool ({ "lv2ls" });
    ASSERT_EQ (listed.exitCode, 0) << listed.output;
    EXPECT_EQ (listed.output.trim(), lv2Uri);

    const auto described = runTool ({ "lv2info", lv2Uri });
    ASSERT_EQ (described.exitCode, 0) << described.output;
    EXPECT_TRUE (described.output.contains ("Name:              Calyra")) << described.output;
    int audioPorts = 0;
    for (int at = described.output.indexOf ("lv2core#AudioPort"); at >= 0; at = described.output.indexOf (at + 1, "lv2core#AudioPort"))
        ++audioPorts;
    EXPECT_EQ (audioPorts, 4) << described.output;
    EXPECT_TRUE (described.output.contains ("Symbol:      enabled")) << "the host's bypass";
    EXPECT_TRUE (described.output.contains ("state#interface")) << described.output;

    juce::StringArray validate { "lv2_validate" };
    for (const auto& ttl : lv2Bundle.findChildFiles (juce::File::findFiles, false, "*.ttl"))
        validate.add (ttl.getFullPathName());
    ASSERT_GT (validate.size(), 2);
    const auto validated = runTool (validate);
    EXPECT_EQ (validated.exitCode, 0) << validated.output;
    EXPECT_TRUE (validated.output.contains ("Found 0 errors")) << validated.output;

    const auto helper = lv2Bundle.getChildFile ("calyra-webview");
    EXPECT_TRUE (helper.existsAsFile() && access (helper.getFullPathName().toRawUTF8(), X_OK) == 0) << "the editor looks for its web view helper beside Calyra.so";
}

// With nothing set the plug-in passes the project through bit for bit, as
// calyra-host shows for the VST3; bypassed by the host too. Blocks of one
// sample, odd sizes and more than the announced maximum's worth of file.
TEST (Lv2Bundle, PassesTheProjectThroughBitForBit)
{
    const auto dir = juce::File::createTempFile ("lv2run");
    ASSERT_TRUE (dir.createDirectory());
    struct Case
    {
        int channels, rate, block;
        bool bypass;
    };
    for (const auto& c : { Case { 2, 48000, 512, false }, Case { 2, 44100, 1, false }, Case { 1, 96000, 1000, false }, Case { 2, 48000, 333, true } })
    {
        const auto in = dir.getChildFile ("in.wav"), out = dir.getChildFile ("out.wav");
        const auto audio = noise (c.channels, 30000, c.rate + c.block, 0.9f);
        writeWav (in, audio, c.rate);
        juce::StringArray args { CALYRA_LV2HOST_PATH, "process", lv2Bundle.getFullPathName(), "--in", in.getFullPathName(), "--out",
                                 out.getFullPathName(), "--block", juce::String (c.block) };
        if (c.bypass)
            args.add ("--bypass");
        const auto run = runTool (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        double rate = 0;
        const auto processed = readWav (out, rate);
        ASSERT_EQ (rate, c.rate);
        ASSERT_EQ (processed.getNumChannels(), 2);
        ASSERT_EQ (processed.getNumSamples(), audio.getNumSamples());
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                ASSERT_EQ (processed.getSample (ch, i), audio.getSample (std::min (ch, c.channels - 1), i))
                    << c.channels << " channels at " << c.rate << " Hz, block " << c.block << ": channel " << ch << " sample " << i;
    }
    dir.deleteRecursively();
}

namespace
{
struct Stored
{
    uint32_t key = 0, type = 0;
    std::string value;
};

LV2_State_Status storeInto (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
{
    auto& stored = *static_cast<Stored*> (handle);
    stored.key = key;
    stored.type = type;
    stored.value.assign (static_cast<const char*> (value), size);
    return LV2_STATE_SUCCESS;
}

const void* retrieveFrom (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
{
    auto& stored = *static_cast<Stored*> (handle);
    if (key != stored.key)
        return nullptr;
    *size = stored.value.size();
    *type = stored.type;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return stored.value.data();
}

// The instance's state through its state interface.
Stored save (Lv2Instance& instance, Lv2Host& host)
{
    Stored stored;
    const auto* state = instance.stateInterface();
    EXPECT_NE (state, nullptr);
    if (state != nullptr)
    {
        EXPECT_EQ (state->save (lilv_instance_get_handle (instance.lilvInstance()), storeInto, &stored, 0, host.features()), LV2_STATE_SUCCESS);
    }
    return stored;
}

// Bytes as a string (JUCE's comparison of two empty blocks hands memcmp null pointers).
std::string bytesOf (const juce::MemoryBlock& block)
{
    return block.getSize() > 0 ? std::string (static_cast<const char*> (block.getData()), block.getSize()) : std::string();
}

// The blob inside the stored value (the wrapper's base64 text, terminated).
std::string blobOf (const Stored& stored)
{
    juce::MemoryBlock block;
    block.fromBase64Encoding (juce::String::fromUTF8 (stored.value.c_str()));
    return bytesOf (block);
}

// What the processor itself keeps of the bytes: the VST3 round trip.
std::string keptByTheProcessor (const std::string& bytes)
{
    BrevantProcessor processor;
    processor.setStateInformation (bytes.data(), (int) bytes.size());
    juce::MemoryBlock kept;
    processor.getStateInformation (kept);
    return bytesOf (kept);
}
} // namespace

// The page's state goes into an instance through the state interface, out of
// it into lilv's session text (as a host saves a project), back from that text
// into a new instance (as the host reopens it), and out of that one: the bytes
// are those the processor keeps of the same blob, for every kind of blob.
TEST (Lv2Bundle, StateSurvivesAHostSessionByteForByte)
{
    Lv2Host host (lv2Bundle.getFullPathName().toStdString());
    ASSERT_NE (host.plugin(), nullptr) << host.error();

    std::string large (1 << 20, 'x');
    for (size_t i = 0; i < large.size(); i += 97)
        large[i] = "{}\"\\\n\t<>&é"[i % 11];
    const std::vector<std::string> blobs {
        "",
        "abc",
        R"({"version":3,"slots":[{"title":"Ünïcödé – “quotes”, 🎧","gain":-3.5}],"note":"a\nb\t\\c"})",
        std::string ("nul\0inside", 10),
        "\xff\xfe not UTF-8 \xc3",
        large,
    };

    Lv2Instance blank (host, 48000.0, 512);
    ASSERT_TRUE (blank.valid());
    const auto empty = save (blank, host);
    ASSERT_EQ (empty.type, host.map (LV2_ATOM__String));
    EXPECT_EQ (blobOf (empty), "");

    for (const auto& blob : blobs)
    {
        Lv2Instance first (host, 48000.0, 512);
        Stored given = empty;
        given.value = (blob.empty() ? juce::MemoryBlock() : juce::MemoryBlock (blob.data(), blob.size())).toBase64Encoding().toStdString();
        given.value.push_back ('\0');
        const auto* state = first.stateInterface();
        ASSERT_NE (state, nullptr);
        ASSERT_EQ (state->restore (lilv_instance_get_handle (first.lilvInstance()), retrieveFrom, &given, 0, host.features()),
                   LV2_STATE_SUCCESS);

        LilvState* saved = lilv_state_new_from_instance (host.plugin(), first.lilvInstance(), host.mapFeature(), nullptr, nullptr, nullptr,
                                                         nullptr, nullptr, nullptr, 0, host.features());
        ASSERT_NE (saved, nullptr);
        LV2_URID_Unmap unmap { &host, [] (LV2_URID_Unmap_Handle h, LV2_URID u) { return static_cast<Lv2Host*> (h)->unmap (u); } };
        char* session = lilv_state_to_string (host.world(), host.mapFeature(), &unmap, saved, "urn:calyra:test:session", nullptr);
        lilv_state_free (saved);
        ASSERT_NE (session, nullptr);

        LilvState* reopened = lilv_state_new_from_string (host.world(), host.mapFeature(), session);
        lilv_free (session);
        ASSERT_NE (reopened, nullptr);
        Lv2Instance second (host, 44100.0, 256);
        lilv_state_restore (reopened, second.lilvInstance(), nullptr, nullptr, 0, host.features());
        lilv_state_free (reopened);

        const auto expected = keptByTheProcessor (blob);
        EXPECT_EQ (blobOf (save (first, host)), expected) << "blob of " << blob.size() << " bytes, first instance";
        EXPECT_EQ (blobOf (save (second, host)), expected) << "blob of " << blob.size() << " bytes, after the session text";
        if (blob.find ('\xff') == std::string::npos && blob.find ('\0') == std::string::npos)
        {
            EXPECT_EQ (expected, blob) << "valid UTF-8 text is kept exactly";
        }
    }
}
