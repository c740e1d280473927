// calyra-lv2host: runs the LV2 bundle as a Linux DAW runs an LV2 plug-in.
//
//   calyra-lv2host info BUNDLE
//   calyra-lv2host process BUNDLE --in mix.wav --out out.wav [--block 512] [--bypass]
//   calyra-lv2host editor BUNDLE [--seconds 5]
//
// process runs a mono or stereo file (mono goes to both inputs) at the file's
// own rate in blocks of the given size and writes both outputs as 32-bit
// float WAV. editor shows the plug-in's window embedded in one of ours, with
// audio running, for the given time (see Lv2Editor.h). Exit status: 0 done,
// 1 usage, 2 the bundle or a file failed, 3 an X error.

#include "Lv2Editor.h"
#include "Lv2Host.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Returns the exit status 1 that main passes on.
int usage()
{
    std::fprintf (stderr, "usage: calyra-lv2host info BUNDLE\n"
                          "       calyra-lv2host process BUNDLE --in IN.wav --out OUT.wav [--block N] [--bypass]\n"
                          "       calyra-lv2host editor BUNDLE [--seconds S]\n");
    return 1;
}

// Searches from argv[3], after the command and bundle, and returns the word after name; a name
// given as the last word has no value and is not found.
const char* option (int argc, char** argv, const char* name)
{
    for (int i = 3; i + 1 < argc; ++i)
        if (std::strcmp (argv[i], name) == 0)
            return argv[i + 1];
    return nullptr;
}

bool flag (int argc, char** argv, const char* name)
{
    for (int i = 3; i < argc; ++i)
        if (std::strcmp (argv[i], name) == 0)
            return true;
    return false;
}

// Instantiates at 48 kHz with 512-sample blocks only to report on the plug-in; exit status 2 when
// it does not start.
int info (Lv2Host& host)
{
    Lv2Instance instance (host, 48000.0, 512);
    std::printf ("uri: %s\n", host.pluginUri().c_str());
    LilvNode* name = lilv_plugin_get_name (host.plugin());
    std::printf ("name: %s\n", name != nullptr ? lilv_node_as_string (name) : "");
    lilv_node_free (name);
    std::printf ("instantiates: %s\n", instance.valid() ? "yes" : "no");
    std::printf ("audio inputs: %d\naudio outputs: %d\n", instance.audioInputs(), instance.audioOutputs());
    std::printf ("state interface: %s\n", instance.stateInterface() != nullptr ? "yes" : "no");
    return instance.valid() ? 0 : 2;
}

int process (Lv2Host& host, int argc, char** argv)
{
    const char* inPath = option (argc, argv, "--in");
    const char* outPath = option (argc, argv, "--out");
    const char* blockText = option (argc, argv, "--block");
    // atoi gives 0 for text that is not a number, which the check below rejects; the upper bound
    // is 1048576.
    const int block = blockText != nullptr ? std::atoi (blockText) : 512;
    if (inPath == nullptr || outPath == nullptr || block < 1 || block > 1 << 20)
        return usage();

    SF_INFO inInfo {};
    SNDFILE* in = sf_open (inPath, SFM_READ, &inInfo);
    if (in == nullptr || inInfo.channels < 1 || inInfo.channels > 2)
    {
        std::fprintf (stderr, "cannot read %s as a mono or stereo file\n", inPath);
        if (in != nullptr)
            sf_close (in);
        return 2;
    }
    std::vector<float> interleaved ((size_t) inInfo.frames * (size_t) inInfo.channels);
    // The frames actually read may be fewer than announced; everything below uses this count.
    const auto frames = sf_readf_float (in, interleaved.data(), inInfo.frames);
    sf_close (in);

    // Runs at the file's own rate, announcing the block size as the maximum.
    Lv2Instance instance (host, (double) inInfo.samplerate, block);
    if (! instance.valid() || instance.audioInputs() != 2 || instance.audioOutputs() != 2)
    {
        std::fprintf (stderr, "the plug-in did not start as stereo in and out\n");
        return 2;
    }
    instance.setEnabled (! flag (argc, argv, "--bypass"));

    std::vector<std::vector<float>> ins (2, std::vector<float> ((size_t) block)), outs (2, std::vector<float> ((size_t) block));
    const float* inPtrs[2] = { ins[0].data(), ins[1].data() };
    float* outPtrs[2] = { outs[0].data(), outs[1].data() };
    std::vector<float> result ((size_t) frames * 2);
    // The time inside the plug-in's run calls alone, for comparing formats.
    std::chrono::steady_clock::duration inPlugin {};
    // The last block may be short: 1000 frames in blocks of 512 run as 512, then 488.
    for (sf_count_t start = 0; start < frames; start += block)
    {
        const int n = (int) std::min<sf_count_t> (block, frames - start);
        // min(c, channels − 1) is 0 for both channels of a mono file, so mono feeds both inputs; a
        // stereo file maps channel to channel.
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                ins[(size_t) c][(size_t) i] = interleaved[(size_t) (start + i) * (size_t) inInfo.channels + (size_t) std::min (c, inInfo.channels - 1)];
        const auto before = std::chrono::steady_clock::now();
        instance.run (inPtrs, outPtrs, n);
        inPlugin += std::chrono::steady_clock::now() - before;
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                result[(size_t) (start + i) * 2 + (size_t) c] = outs[(size_t) c][(size_t) i];
    }

    SF_INFO outInfo {};
    outInfo.samplerate = inInfo.samplerate;
    outInfo.channels = 2;
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open (outPath, SFM_WRITE, &outInfo);
    if (out == nullptr || sf_writef_float (out, result.data(), frames) != frames)
    {
        std::fprintf (stderr, "cannot write %s\n", outPath);
        if (out != nullptr)
            sf_close (out);
        return 2;
    }
    sf_close (out);
    std::printf ("processed %lld frames at %d Hz in blocks of %d\n", (long long) frames, inInfo.samplerate, block);
    std::printf ("processing: %.2f ns per frame in the plug-in\n",
                 std::chrono::duration<double, std::nano> (inPlugin).count() / (double) std::max<sf_count_t> (1, frames));
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const std::string command = argv[1];
    if (command != "info" && command != "process" && command != "editor")
        return usage();

    // The bundle is loaded once, before any command runs; a bundle with no plug-in ends with
    // status 2.
    Lv2Host host (argv[2]);
    if (host.plugin() == nullptr)
    {
        std::fprintf (stderr, "%s\n", host.error().c_str());
        return 2;
    }
    if (command == "editor")
    {
        const char* secondsText = option (argc, argv, "--seconds");
        // The editor shows for 5 seconds unless --seconds is given.
        return runEditor (host, secondsText != nullptr ? std::atof (secondsText) : 5.0);
    }
    return command == "info" ? info (host) : process (host, argc, argv);
}
