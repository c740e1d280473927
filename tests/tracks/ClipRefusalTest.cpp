#include "tracks/ReferenceClip.h"

#include <gtest/gtest.h>

#include <cmath>

// Files that lie, are cut short or are not audio at all are refused with a
// reason before anything the size of their claim is allocated; real files of
// every format still become clips.
namespace
{
constexpr double pi = 3.14159265358979323846;

class ClipRefusal : public testing::Test
{
protected:
    const juce::File folder = juce::File::createTempFile ("calyra-refusal");

    void SetUp() override { folder.createDirectory(); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File encode (juce::AudioFormat& format, const juce::String& name, double seconds, int channels = 2, int bits = 16)
    {
        juce::AudioBuffer<float> audio (channels, (int) (seconds * 44100.0));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (c, i, 0.3f * (float) std::sin (2.0 * pi * 440.0 * i / 44100.0 + c));
        const auto file = folder.getChildFile (name);
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        const auto quality = format.getQualityOptions().isEmpty() ? 0 : format.getQualityOptions().size() / 2;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 44100.0, (unsigned int) channels, bits, {}, quality));
        if (writer == nullptr)
            return {};
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return file;
    }

    juce::File mp3 (const juce::String& name, double seconds)
    {
        juce::WavAudioFormat wav;
        const auto source = encode (wav, name + ".source.wav", seconds);
        const auto file = folder.getChildFile (name);
        juce::ChildProcess lame;
        if (! lame.start (juce::StringArray { "lame", "--quiet", "-b", "128", source.getFullPathName(), file.getFullPathName() }))
            return {};
        lame.waitForProcessToFinish (30000);
        return file;
    }

    juce::File withBytes (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    static juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    static juce::MemoryBlock firstHalf (const juce::File& file)
    {
        auto block = bytesOf (file);
        block.setSize (block.getSize() / 2);
        return block;
    }

    static size_t find (const juce::MemoryBlock& block, const char* text)
    {
        const auto* data = static_cast<const char*> (block.getData());
        const auto* end = data + block.getSize();
        const auto* at = std::search (data, end, text, text + std::strlen (text));
        return at == end ? std::string::npos : (size_t) (at - data);
    }
};

juce::MemoryBlock randomBytes (size_t size, juce::int64 seed)
{
    juce::Random random (seed);
    juce::MemoryBlock block (size);
    random.fillBitsRandomly (block.getData(), size);
    return block;
}

// A canonical 16-bit stereo WAV header with the given rate and data length.
juce::MemoryBlock wavHeader (juce::uint32 rate, juce::uint32 dataBytes, size_t padding)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (2);
    out.writeInt ((int) rate);
    out.writeInt ((int) (rate * 4));
    out.writeShort (4);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    out.writeRepeatedByte (0, padding);
    return out.getMemoryBlock();
}

void expectRefused (const juce::File& file, const char* why, const juce::String& name)
{
    const auto load = loadClip (file, 48000.0);
    EXPECT_EQ (load.clip, nullptr) << name;
    EXPECT_TRUE (load.error.contains (why)) << name << ": " << load.error;
}
} // namespace

TEST_F (ClipRefusal, NotAudioOrEmptyIsRefused)
{
    for (const auto* extension : { ".wav", ".aiff", ".flac", ".ogg", ".mp3" })
        expectRefused (withBytes (juce::String ("random") + extension, randomBytes (50000, 7)), "not audio of a known format",
                       juce::String ("random bytes as ") + extension);
    const auto empty = folder.getChildFile ("empty.wav");
    ASSERT_TRUE (empty.create());
    expectRefused (empty, "empty file", "an empty file");
    expectRefused (withBytes ("page.mp3", juce::MemoryBlock ("<html>404</html>", 16)), "not audio of a known format", "an error page");
}

TEST_F (ClipRefusal, ClaimsTheFileCannotHoldAreRefused)
{
    expectRefused (withBytes ("gib.wav", wavHeader (44100, 1u << 30, 1000)), "claims", "1 GiB claimed in 1 KB");
    expectRefused (withBytes ("slow.wav", wavHeader (1, 20000, 20000)), "sample rate", "1 Hz");
    expectRefused (withBytes ("fast.wav", wavHeader (4000000, 20000, 20000)), "sample rate", "4 MHz");

    // AIFF keeps its rate as an 80-bit float: make it NaN.
    juce::AiffAudioFormat aiff;
    auto aiffBytes = bytesOf (encode (aiff, "tone.aiff", 0.5));
    const auto comm = find (aiffBytes, "COMM");
    ASSERT_NE (comm, std::string::npos);
    auto* rate = static_cast<juce::uint8*> (aiffBytes.getData()) + comm + 16;
    rate[0] = 0x7f, rate[1] = 0xff, rate[2] = 0xc0;
    expectRefused (withBytes ("nan.aiff", aiffBytes), "header", "a NaN rate");

    // FLAC's stream information holds the length in 36 bits: claim 2^35 frames.
    juce::FlacAudioFormat flac;
    auto flacBytes = bytesOf (encode (flac, "tone.flac", 0.5));
    ASSERT_EQ (find (flacBytes, "fLaC"), 0u);
    auto* info = static_cast<juce::uint8*> (flacBytes.getData()) + 8;
    info[13] = (juce::uint8) ((info[13] & 0xf0) | 0x08);
    expectRefused (withBytes ("huge.flac", flacBytes), "claims", "a FLAC claiming 2^35 frames");

    // The same FLAC claiming twice its length ends short of its claim.
    info[13] &= 0xf0;
    const juce::uint32 doubled = 2 * 22050;
    info[14] = (juce::uint8) (doubled >> 24), info[15] = (juce::uint8) (doubled >> 16), info[16] = (juce::uint8) (doubled >> 8), info[17] = (juce::uint8) doubled;
    expectRefused (withBytes ("long.flac", flacBytes), "ends after", "a FLAC claiming twice its length");

    // LAME's info frame counts the frames: claim two billion.
    auto mp3Bytes = bytesOf (mp3 ("tone.mp3", 2.0));
    const auto tag = juce::jmin (find (mp3Bytes, "Info"), find (mp3Bytes, "Xing"));
    ASSERT_NE (tag, std::string::npos);
    auto* frames = static_cast<juce::uint8*> (mp3Bytes.getData()) + tag + 8;
    frames[0] = 0x7f, frames[1] = frames[2] = frames[3] = 0xff;
    expectRefused (withBytes ("huge.mp3", mp3Bytes), "claims", "an MP3 claiming two billion frames");
}

TEST_F (ClipRefusal, TruncatedFilesAreRefusedWhereTheirLengthIsKnown)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    expectRefused (withBytes ("cut.wav", firstHalf (encode (wav, "tone.wav", 2.0))), "claims", "half a WAV");
    expectRefused (withBytes ("cut.aiff", firstHalf (encode (aiff, "tone.aiff", 2.0))), "claims", "half an AIFF");
    expectRefused (withBytes ("cut.flac", firstHalf (encode (flac, "tone.flac", 2.0))), "ends after", "half a FLAC");
    expectRefused (withBytes ("cut.mp3", firstHalf (mp3 ("tone.mp3", 2.0))), "ends after", "half an MP3 with an info frame");

    // Ogg carries no length but its last page's position: a cut Ogg Vorbis
    // file is the shorter audio it holds.
    juce::OggVorbisAudioFormat ogg;
    const auto cutOgg = loadClip (withBytes ("cut.ogg", firstHalf (encode (ogg, "tone.ogg", 20.0))), 44100.0);
    ASSERT_NE (cutOgg.clip, nullptr) << cutOgg.error;
    EXPECT_NEAR (cutOgg.clip->buffer.getNumSamples(), 10 * 44100, 3 * 44100);
}

TEST_F (ClipRefusal, AFiveMinuteTrackOfEachFormatStillArms)
{
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    const auto longWav = encode (wav, "five minutes.wav", 300.0);
    const auto longFlac = encode (flac, "five minutes.flac", 300.0);
    const auto longMp3 = mp3 ("five minutes.mp3", 300.0);
    for (const auto& file : { longWav, longFlac, longMp3 })
    {
        const auto load = loadClip (file, 48000.0);
        ASSERT_NE (load.clip, nullptr) << file.getFileName() << ": " << load.error;
        EXPECT_EQ (load.clip->buffer.getNumChannels(), 2);
        EXPECT_NEAR (load.clip->buffer.getNumSamples(), 300 * 48000, 48000 / 10) << file.getFileName();
    }
}
