#include "tracks/ReferenceClip.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

// A reader that makes up its samples: a sine of a given frequency on every
// channel, at whatever rate it claims (including none at all).
class SineReader : public juce::AudioFormatReader
{
public:
    SineReader (double rate, int channels, juce::int64 length, double frequency)
        : juce::AudioFormatReader (nullptr, "sine"), hz (frequency)
    {
        sampleRate = rate;
        numChannels = (unsigned int) channels;
        lengthInSamples = length;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
        for (int c = 0; c < numDestChannels; ++c)
            if (auto* dest = reinterpret_cast<float*> (destChannels[c]))
                for (int i = 0; i < numSamples; ++i)
                    dest[startOffsetInDestBuffer + i] = (float) (0.5 * std::sin (2.0 * pi * hz * (double) (startSampleInFile + i) / rate));
        return true;
    }

    double hz;
};

juce::AudioBuffer<float> sine (int channels, int length, double rate, double frequency, float level)
{
    juce::AudioBuffer<float> audio (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample (c, i, level * (float) std::sin (2.0 * pi * frequency * i / rate + c));
    return audio;
}

bool writeWith (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    const auto quality = format.getQualityOptions().isEmpty() ? 0 : format.getQualityOptions().size() - 1;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), bits, {}, quality));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

double rms (const juce::AudioBuffer<float>& audio, int channel, int start, int end)
{
    double sum = 0.0;
    for (int i = start; i < end; ++i)
        sum += (double) audio.getSample (channel, i) * audio.getSample (channel, i);
    return std::sqrt (sum / (end - start));
}

class ClipLoader : public testing::Test
{
protected:
    juce::TemporaryFile temp { ".wav" };
    juce::File file() const { return temp.getFile(); }
};
} // namespace

TEST_F (ClipLoader, LosslessFormatsDecodeExactly)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    struct Case
    {
        const char* name;
        juce::AudioFormat& format;
        int channels;
        int bits;
    };
    const Case cases[] = {
        { "WAV float, stereo", wav, 2, 32 },
        { "WAV 16-bit, mono", wav, 1, 16 },
        { "AIFF 24-bit, stereo", aiff, 2, 24 },
        { "FLAC 16-bit, stereo", flac, 2, 16 },
        { "FLAC 24-bit, mono", flac, 1, 24 },
    };

    for (const auto& c : cases)
    {
        const auto audio = sine (c.channels, 4410, 44100.0, 997.0, 0.5f);
        ASSERT_TRUE (writeWith (c.format, file(), audio, 44100.0, c.bits)) << c.name;
        const auto clip = loadClipFromFile (file(), 44100.0);
        ASSERT_NE (clip, nullptr) << c.name;
        ASSERT_EQ (clip->buffer.getNumChannels(), c.channels) << c.name;
        ASSERT_EQ (clip->buffer.getNumSamples(), 4410) << c.name;
        EXPECT_EQ (clip->sampleRate, 44100.0);

        const float step = c.bits == 32 ? 0.0f : 1.0f / (float) (1 << (c.bits - 1));
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < 4410; ++i)
                ASSERT_NEAR (clip->buffer.getSample (ch, i), audio.getSample (ch, i), step) << c.name << ", sample " << i;
    }
}

TEST_F (ClipLoader, LossyFormatsDecodeToTheSameSound)
{
    const auto audio = sine (2, 44100, 44100.0, 1000.0, 0.5f);
    const double expectedRms = 0.5 / std::sqrt (2.0);

    juce::OggVorbisAudioFormat ogg;
    const juce::File oggFile = file().withFileExtension ("ogg");
    ASSERT_TRUE (writeWith (ogg, oggFile, audio, 44100.0, 16));

    // MP3 comes from Debian's lame encoder, fed a WAV of the same sound.
    juce::WavAudioFormat wav;
    ASSERT_TRUE (writeWith (wav, file(), audio, 44100.0, 16));
    const juce::File mp3File = file().withFileExtension ("mp3");
    juce::ChildProcess lame;
    ASSERT_TRUE (lame.start (juce::StringArray { "lame", "--quiet", "-b", "192", file().getFullPathName(), mp3File.getFullPathName() }));
    lame.waitForProcessToFinish (30000);
    ASSERT_TRUE (mp3File.existsAsFile());

    for (const auto& encoded : { oggFile, mp3File })
    {
        const auto clip = loadClipFromFile (encoded, 44100.0);
        ASSERT_NE (clip, nullptr) << encoded.getFileName();
        EXPECT_EQ (clip->buffer.getNumChannels(), 2);
        EXPECT_NEAR (clip->buffer.getNumSamples(), 44100, 2500) << encoded.getFileName() << ": encoder padding only";
        EXPECT_NEAR (rms (clip->buffer, 0, 5000, 40000), expectedRms, 0.02) << encoded.getFileName();
        encoded.deleteFile();
    }
}

TEST_F (ClipLoader, ContentDecidesTheFormatNotTheName)
{
    juce::WavAudioFormat wav;
    const juce::File named = file().withFileExtension ("mp3");
    ASSERT_TRUE (writeWith (wav, named, sine (1, 1000, 48000.0, 440.0, 0.25f), 48000.0, 32));
    const auto clip = loadClipFromFile (named, 48000.0);
    named.deleteFile();
    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (clip->buffer.getNumSamples(), 1000);
}

TEST (ClipConversion, LengthsFollowTheRatio)
{
    struct Case
    {
        const char* name;
        double sourceRate, targetRate;
        juce::int64 length;
        int expectedLength;
    };
    const Case cases[] = {
        { "under 1 Hz apart: taken as is", 44100.0, 44100.5, 44100, 44100 },
        { "44.1 to 48 kHz", 44100.0, 48000.0, 44100, 48000 },
        { "48 to 44.1 kHz floors 44099.999...", 48000.0, 44100.0, 48000, 44099 },
        { "ratio so large the floor is 0: one frame", 48000.0, 100.0, 10, 1 },
    };
    for (const auto& c : cases)
    {
        SineReader reader (c.sourceRate, 2, c.length, 100.0);
        const auto clip = makeClipFromReader (reader, c.targetRate);
        ASSERT_NE (clip, nullptr) << c.name;
        EXPECT_EQ (clip->buffer.getNumSamples(), c.expectedLength) << c.name;
        EXPECT_EQ (clip->buffer.getNumChannels(), 2) << c.name;
        EXPECT_EQ (clip->sampleRate, c.targetRate) << c.name;
    }
}

TEST (ClipConversion, ConvertedSineIsTheSameSineAtTheNewRate)
{
    SineReader reader (44100.0, 1, 44100, 1000.0);
    const auto clip = makeClipFromReader (reader, 48000.0);
    ASSERT_NE (clip, nullptr);

    // No delay: away from the edges, where the filter meets the abrupt start
    // and end, the output is the same 1 kHz sine sampled at 48 kHz.
    double worst = 0.0;
    for (int i = 2000; i < 46000; ++i)
    {
        const double expected = 0.5 * std::sin (2.0 * pi * 1000.0 * (double) i / 48000.0);
        worst = std::max (worst, std::abs (clip->buffer.getSample (0, i) - expected));
    }
    EXPECT_LT (worst, 1e-6);
}

TEST_F (ClipLoader, BadInputGivesNull)
{
    EXPECT_EQ (loadClipFromFile (juce::File ("/nonexistent/track.wav"), 48000.0), nullptr) << "missing file";
    EXPECT_EQ (loadClipFromFile (juce::File::getSpecialLocation (juce::File::tempDirectory), 48000.0), nullptr) << "a folder";

    file().replaceWithText ("<html>404 not found</html>");
    EXPECT_EQ (loadClipFromFile (file(), 48000.0), nullptr) << "not audio";

    juce::WavAudioFormat wav;
    ASSERT_TRUE (writeWith (wav, file(), juce::AudioBuffer<float> (2, 0), 48000.0, 16));
    EXPECT_EQ (loadClipFromFile (file(), 48000.0), nullptr) << "no samples";

    ASSERT_TRUE (writeWith (wav, file(), sine (1, 100, 48000.0, 440.0, 0.1f), 48000.0, 16));
    EXPECT_NE (loadClipFromFile (file(), 48000.0), nullptr);
    EXPECT_EQ (loadClipFromFile (file(), 0.0), nullptr) << "target rate 0";
    EXPECT_EQ (loadClipFromFile (file(), -44100.0), nullptr) << "negative target rate";

    SineReader tooLong (48000.0, 1, (juce::int64) std::numeric_limits<int>::max() + 1, 100.0);
    EXPECT_EQ (makeClipFromReader (tooLong, 48000.0), nullptr) << "beyond a 32-bit sample count";
    SineReader noRate (0.0, 1, 1000, 100.0);
    EXPECT_EQ (makeClipFromReader (noRate, 48000.0), nullptr) << "a reader without a rate";
}
