// libFuzzer target: any bytes as a reference file, through the whole loader
// (format recognition, each decoder, the claims and limits, rate conversion).
// Every input must give a clip or a reason, never a crash, an out-of-bounds
// access or undefined behaviour.

#include "tracks/ReferenceClip.h"

#include <cstddef>
#include <cstdint>

namespace
{
struct ScratchFile
{
    juce::File file = juce::File::createTempFile (".fuzz");
    ~ScratchFile() { file.deleteFile(); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static ScratchFile scratch;
    scratch.file.replaceWithData (data, size);

    // 8 kHz: every real source converts, and what a small input can make
    // decoders produce stays small in memory.
    const auto load = loadClip (scratch.file, 8000.0);
    if (load.clip != nullptr && (load.clip->buffer.getNumSamples() < 1 || load.clip->buffer.getNumChannels() < 1))
        __builtin_trap();
    return 0;
}
