// Track preparation end to end: the built module's editor in calyra-host
// shows a fixture page that announces a track of the test's service, waits
// until the plug-in has armed it, then plays it and monitors the reference.
// The host's output must be the track itself, sample for sample.
#include "tests/editor/TemporaryHome.h"
#include "tests/support/TrackServer.h"

#include <gtest/gtest.h>

namespace
{
const char* const trackPage = R"html(<!doctype html><html><body><script>
window.BV_currentTrack = JSON.stringify({ title: 'Ref', artist: 'Band', url: '', art: '' });
window.BV_cmdQueue = [];
let started = false;
window.BV_setHostGrid = () => {
  const info = window.BV_pluginInfo || {};
  if (!started && info.armStage === 2) {
    started = true;
    window.BV_cmdQueue.push({ type: 'play', start: 0, loopA: 0, loopB: 0, loop: false, gain: 1 });
    window.BV_cmdQueue.push({ type: 'setMonitor', source: 'reference' });
  }
};
</script></body></html>)html";
} // namespace

TEST (TrackArmingInHost, TheServicesTrackPlaysInsideTheHost)
{
    TemporaryHome home;
    constexpr int trackLength = 10 * 48000;
    TrackServer server;
    server.route ("/", { 200, trackPage, 0, "text/html; charset=utf-8" });
    server.route ("/api/track-raw", { 200, wavBytes (2, trackLength, 48000.0) });

    const juce::File bundle = juce::File (CALYRA_MODULE_PATH).getParentDirectory().getParentDirectory().getParentDirectory();
    const auto output = home.home.getChildFile ("out.wav");

    setenv ("CALYRA_SERVICE_ORIGIN", server.origin().toRawUTF8(), 1);
    juce::ChildProcess host;
    ASSERT_TRUE (host.start (juce::StringArray { CALYRA_HOST_PATH, "editor", bundle.getFullPathName(), "--seconds", "6", "--out",
                                                 output.getFullPathName() }));
    unsetenv ("CALYRA_SERVICE_ORIGIN");
    const auto transcript = host.readAllProcessOutput();
    ASSERT_TRUE (host.waitForProcessToFinish (60000));
    ASSERT_EQ (host.getExitCode(), 0u) << transcript;

    const auto seen = server.requests();
    EXPECT_NE (std::find (seen.begin(), seen.end(), "/api/track-raw?title=Ref&artist=Band"), seen.end());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (output), true));
    ASSERT_NE (reader, nullptr) << transcript;
    const int length = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> out (2, length);
    reader->read (&out, 0, length, 0, true, true);

    // The last second is a stretch of the track: every sample of both
    // channels is the track's own, consecutive, from wherever it had got to.
    const int from = length - 48000;
    ASSERT_GT (from, 0);
    const int trackIndex = juce::roundToInt (out.getSample (0, from) * 1048576.0f) - 1;
    ASSERT_GT (trackIndex, 0) << "the reference never played:\n" << transcript;
    ASSERT_LT (trackIndex + 48000, trackLength);
    int mismatches = 0;
    for (int i = 0; i < 48000; ++i)
        for (int c = 0; c < 2; ++c)
            mismatches += out.getSample (c, from + i) != clipSampleValue (c, trackIndex + i) ? 1 : 0;
    EXPECT_EQ (mismatches, 0);
}
