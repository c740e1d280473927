// Workers end when the module asks them to: a download waiting on a server
// that never answers is cancelled, and no worker is left running.
#include "tests/support/ClipFixtures.h"
#include "tracks/Downloads.h"
#include "tracks/Workers.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
// Named for the ThreadSanitizer pass, which runs the Concurrency* tests.
TEST (ConcurrencyWorkers, StoppingCancelsADownloadStillConnectingAndJoinsEveryWorker)
{
    // Accepts connections (the kernel does) and never answers them.
    juce::StreamingSocket silent;
    ASSERT_TRUE (silent.createListener (0, "127.0.0.1"));
    const juce::URL url ("http://127.0.0.1:" + juce::String (silent.getBoundPort()) + "/api/track-raw?title=T");
    const auto target = juce::File::createTempFile ("calyra-worker.mp3");

    std::atomic<int> finished { 0 }, succeeded { 0 };
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (launchWorker ([&]
        {
            succeeded += downloadToFile (url, target) ? 1 : 0;
            ++finished;
        }));
    juce::Thread::sleep (300); // all three are waiting for their answer
    EXPECT_EQ (finished.load(), 0);

    EXPECT_TRUE (stopAllWorkers (5000)) << "a worker outlived the stop";
    EXPECT_EQ (finished.load(), 3);
    EXPECT_EQ (succeeded.load(), 0);
    EXPECT_EQ (runningWorkers(), 0);
    EXPECT_FALSE (target.exists());

    // After the stop, workers start again as before.
    std::atomic<bool> ran { false };
    ASSERT_TRUE (launchWorker ([&] { ran = true; }));
    EXPECT_TRUE (stopAllWorkers (5000));
    EXPECT_TRUE (ran.load());
}
} // namespace
