// The bridge end to end: the built module's editor in calyra-host shows a
// fixture page that queues commands and reports back, through the saved
// state, what the plug-in pushed to it. The processor's obedience shows in the
// audio it produced.
#include "HostRun.h"
#include "TestHttpServer.h"
#include "tests/editor/TemporaryHome.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
// Switches the analyser on, monitors the project with a -6 dB trim, then,
// once it has seen both spectra and a dozen ticks, sends what it saw as its
// saved state.
const char* const bridgePage = R"html(<!doctype html><html><body><script>
const seen = { ticks: 0, spectra: [], info: null, trim: null, grid: null, lm: null };
window.BV_setAnalysis = (a) => { seen.spectra = [a.ref.spectrum.length, a.proj.spectrum.length]; };
window.BV_setFixState = (f) => { seen.trim = f.trim; };
window.BV_setHostGrid = (g) => { seen.grid = g; };
window.BV_setLevelMatchState = (s) => {
  seen.ticks++;
  seen.lm = s;
  seen.info = window.BV_pluginInfo;
  if (seen.ticks === 12 && seen.spectra.length === 2)
    window.BV_cmdQueue.push({ type: 'dawState', blob: JSON.stringify(seen) });
};
window.BV_cmdQueue = [
  { type: 'analyzer', on: true },
  { type: 'setMonitor', source: 'project' },
  { type: 'setFix', fix: 'trim', on: true, params: { db: -6 } },
];
</script></body></html>)html";

double rms (const juce::AudioBuffer<float>& audio, int start, int length)
{
    return audio.getRMSLevel (0, start, length);
}
} // namespace

TEST (BridgeInHost, PageCommandsReachTheProcessorAndItsStateReachesThePage)
{
    TemporaryHome home;
    TestHttpServer server { bridgePage };
    const auto input = home.home.getChildFile ("in.wav"), output = home.home.getChildFile ("out.wav"), state = home.home.getChildFile ("state.bin");
    const auto source = noise (2, 48000, 11, 0.25f);
    writeWav (input, source, 48000.0);

    const auto run = runHost ({ "editor", bundle().getFullPathName(), "--after-page", "--seconds", "4", "--in", input.getFullPathName(), "--out",
                                output.getFullPathName(), "--state-out", state.getFullPathName() },
                              server.origin());
    const auto& transcript = run.output;
    ASSERT_EQ (run.exitCode, 0) << transcript;

    // What the page saw, sent back as its saved state.
    const auto seen = juce::JSON::parse (state.loadFileAsString());
    ASSERT_TRUE (seen.isObject()) << "the page sent no state:\n" << transcript;
    EXPECT_EQ ((int) seen["spectra"][0], 256);
    EXPECT_EQ ((int) seen["spectra"][1], 256);
    EXPECT_EQ (seen["info"]["version"].toString(), CALYRA_VERSION);
    EXPECT_EQ (seen["info"]["caps"].toString(), "fix1,met1,nativeref1,band1");
    EXPECT_GE ((int) seen["info"]["cap"], 16384);
    EXPECT_TRUE ((bool) seen["trim"]["on"]);
    EXPECT_EQ ((double) seen["trim"]["db"], -6.0);
    EXPECT_TRUE (seen["grid"].hasProperty ("bpm"));
    EXPECT_EQ ((int) seen["lm"]["mode"], 0);

    // The processor obeyed: by the end the project is heard 6 dB down.
    const auto out = readWav (output);
    const int length = out.getNumSamples();
    ASSERT_GT (length, 3 * 48000);
    const int tail = length - 48000;
    const double expected = rms (source, 0, 48000) * std::pow (10.0, -6.0 / 20.0);
    EXPECT_NEAR (rms (out, tail, 48000), expected, expected * 0.01);
}
