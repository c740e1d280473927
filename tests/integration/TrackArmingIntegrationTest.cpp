// Track preparation end to end: the built module's editor in calyra-host
// shows a fixture page that announces a track of the test's service, waits
// until the plug-in has armed it, then plays it and monitors the reference.
// The host's output must be the track itself, sample for sample.
#include "HostRun.h"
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

    const auto output = home.home.getChildFile ("out.wav");

    const auto run = runHost ({ "editor", bundle().getFullPathName(), "--after-page", "--seconds", "4", "--out", output.getFullPathName() }, server.origin());
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto seen = server.requests();
    EXPECT_NE (std::find (seen.begin(), seen.end(), "/api/track-raw?title=Ref&artist=Band"), seen.end());

    // The last second is a stretch of the track, sample for sample.
    expectLastSecondIsTrack (readWav (output), trackLength, run.output);
}

// A DAW closing a project destroys the instance and unloads the module while
// the process lives on. A download still waiting for its answer must not run
// the unloaded module's code when the answer comes.
TEST (TrackArmingInHost, UnloadingTheModuleWhileADownloadWaitsIsSafe)
{
    TemporaryHome home;
    TrackServer server;
    server.route ("/", { 200, trackPage, 0, "text/html; charset=utf-8" });
    // Asked for once the page is up, answered five seconds later: after the
    // unload, four seconds after the page loaded.
    server.route ("/api/track-raw", { 200, wavBytes (2, 48000, 48000.0), 5000 });

    const auto run = runHost ({ "editor", bundle().getFullPathName(), "--after-page", "--seconds", "4", "--unload-wait", "6" }, server.origin());
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("module unloaded and unmapped")) << run.output;
    EXPECT_TRUE (run.output.contains ("still running 6 s after the unload")) << run.output;

    const auto seen = server.requests();
    EXPECT_NE (std::find (seen.begin(), seen.end(), "/api/track-raw?title=Ref&artist=Band"), seen.end());
}
