// Time from a track announcement to an armed reference clip, with a 5-minute
// 44.1 kHz stereo WAV served over loopback and decoded for a 48 kHz
// processor, and how long the message thread is busy at a time meanwhile.
//   calyra-arm-time [runs]
#include "editor/BrevantEditor.h"
#include "plugin/BrevantProcessor.h"
#include "tests/editor/MessagePump.h"
#include "tests/support/TrackServer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>

namespace
{
using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

std::string fiveMinuteWav()
{
    constexpr double rate = 44100.0;
    const int length = (int) (300 * rate);
    juce::AudioBuffer<float> audio (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample (c, i, 0.5f * (float) std::sin (2.0 * 3.141592653589793 * (440.0 + 110.0 * c) * i / rate));

    auto* stream = new juce::MemoryOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, rate, 2, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, length);
    writer->flush();
    return std::string (static_cast<const char*> (stream->getData()), stream->getDataSize());
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    const int runs = argc > 1 ? std::max (1, std::atoi (argv[1])) : 5;

    // Its own temporary folder, so a user's drag files stay untouched.
    const auto scratch = juce::File::createTempFile ("calyra-arm-time");
    scratch.createDirectory();
    setenv ("TMPDIR", scratch.getFullPathName().toRawUTF8(), 1);

    TrackServer server;
    const auto wav = fiveMinuteWav();
    server.route ("/api/track-raw", { 200, wav });
    server.route ("/api/track-file", { 200, wav });
    setenv ("CALYRA_SERVICE_ORIGIN", server.origin().toRawUTF8(), 1);

    std::cout << "track: " << (double) wav.size() / 1048576.0 << " MiB WAV, 44.1 kHz stereo, 5 min; processor at 48 kHz\n";
    std::cout << "run  announce->armed ms  announce ms  longest message ms  message busy ms\n";

    BrevantProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);

    for (int run = 0; run < runs; ++run)
    {
        BrevantEditor editor (processor);
        editor.stopTimer();

        const auto start = Clock::now();
        editor.onTrackChanged ("Bench " + juce::String (run), "Calyra", "", "");
        const double announceMs = msSince (start);
        double longest = announceMs, busy = announceMs;

        while (editor.armStage.load() != (int) ArmStage::armed)
        {
            const auto before = Clock::now();
            if (juce::dispatchNextMessageOnSystemQueue (true))
            {
                const double slice = msSince (before);
                longest = std::max (longest, slice);
                busy += slice;
            }
            else
            {
                juce::Thread::sleep (1);
            }
            if (msSince (start) > 60000.0)
            {
                std::cerr << "not armed within 60 s (stage " << editor.armStage.load() << ")\n";
                return 1;
            }
        }
        std::cout << run << "    " << msSince (start) << "    " << announceMs << "    " << longest << "    " << busy << "\n";
        // Let the drag file's job end before the next run.
        pumpMessagesUntil ([&editor] { return editor.dragStrip.ready; }, 30000);
    }
    scratch.deleteRecursively();
    return 0;
}
