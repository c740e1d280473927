// Track jobs race the message thread: rapid track changes, results arriving
// for stale generations and for closed windows, and clips handed over to the
// audio thread while it renders. Run under ThreadSanitizer in CI.
#include "editor/BrevantEditor.h"
#include "plugin/BrevantProcessor.h"
#include "tests/editor/MessagePump.h"
#include "tests/editor/TemporaryHome.h"
#include "tests/support/AudioThreadLoop.h"
#include "tests/support/TrackServer.h"

#include <gtest/gtest.h>


TEST (ConcurrencyTrackPreparation, RapidTrackChangesWhileTheAudioThreadPlays)
{
    TemporaryHome home;
    TrackServer server;
    server.route ("/a", { 200, wavBytes (2, 4800, 48000.0), 40 });
    server.route ("/b", { 200, wavBytes (1, 9600, 48000.0), 5 });
    setenv ("CALYRA_SERVICE_ORIGIN", server.origin().toRawUTF8(), 1);

    BrevantProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    processor.play (0.0, 0.0, 0.0, true, 1.0f);

    AudioThreadLoop audio (processor, 256);

    for (int window = 0; window < 3; ++window)
    {
        auto editor = std::make_unique<BrevantEditor> (processor);
        editor->stopTimer();
        for (int change = 0; change < 6; ++change)
        {
            const bool last = change == 5;
            editor->onTrackChanged ("T" + juce::String (change), "A", (change % 2) == 0 ? "/a" : "/b", "");
            pumpMessagesUntil ([] { return false; }, last ? 0 : 15);
        }
        if (window < 2)
            continue; // closed with every job still running
        ASSERT_TRUE (pumpMessagesUntil ([&] { return editor->armStage.load() == (int) ArmStage::armed; }));
        EXPECT_EQ (processor.referenceLength.load(), 9600); // the last change ("/b") won
    }
    pumpMessagesUntil ([] { return false; }, 500);

    audio.stop();
    unsetenv ("CALYRA_SERVICE_ORIGIN");
}
