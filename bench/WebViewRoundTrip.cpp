// Measures the editor's web view on Linux: the round trip of one evaluation
// through the calyra-webview helper (sent, evaluated by WebKit, answered,
// parsed), a tick's burst of five, and the helper's CPU use, idle and while
// the editor ticks every 60 ms. Needs a display (bench/webview-roundtrip.sh
// brings its own Xvfb).
//
// usage: calyra-webview-roundtrip <path to calyra-webview> [evaluations]

#include "editor/HelperWebView.h"
#include "tests/editor/MessagePump.h"
#include "tools/host/ChildProcesses.h"
#include "tools/host/X11Support.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <iostream>
#include <unistd.h>
#include <vector>

namespace
{
// A script the size of a tick's state push with both spectra.
juce::String tickSizedScript (int i)
{
    juce::String values;
    for (int band = 0; band < 512; ++band)
        values << "-" << juce::String (40.0 + (band % 37) * 0.25, 2) << ",";
    return "window.BV_spectrum = [" + values + "0]; (window.BV_ticks = (window.BV_ticks || 0) + 1, [" + juce::String (i)
           + ", window.BV_spectrum.length])";
}

// User plus system CPU seconds so far of a process and its children (the
// helper's WebKit web and network processes).
double cpuSeconds (pid_t pid)
{
    double ticks = 0.0;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto fields = procStatFields (entry.getFile());
        if (fields.size() > 12 && (entry.getFile().getFileName().getIntValue() == pid || fields[1].getIntValue() == pid))
            ticks += fields[11].getDoubleValue() + fields[12].getDoubleValue();
    }
    return ticks / (double) sysconf (_SC_CLK_TCK);
}

double percentile (std::vector<double> values, double p)
{
    std::sort (values.begin(), values.end());
    return values[(size_t) std::min ((double) values.size() - 1.0, p * (double) values.size())];
}

// Helper CPU in percent of one core over a span of message-loop time.
double cpuPercentOver (pid_t pid, int milliseconds, const std::function<void()>& everyTick)
{
    const double before = cpuSeconds (pid);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto nextTick = start;
    pumpMessagesUntil ([&]
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (everyTick && now >= nextTick)
        {
            everyTick();
            nextTick += 60.0;
        }
        return now - start >= milliseconds;
    }, milliseconds + 5000);
    const double elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    return 100.0 * (cpuSeconds (pid) - before) / elapsed;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: calyra-webview-roundtrip <calyra-webview> [evaluations]\n";
        return 2;
    }
    const int count = argc > 2 ? std::max (50, std::atoi (argv[2])) : 200;
    juce::ScopedJuceInitialiser_GUI juce;
    countXErrors();

    const juce::TemporaryFile profile;
    WebViewOptions options;
    options.profileFolder = profile.getFile();
    options.helperExecutable = juce::File (argv[1]);
    HelperWebView view (options);
    bool loaded = false;
    view.onPageLoad = [&] (const juce::String&, bool ok, const juce::String&) { loaded = ok; };
    view.setBounds (0, 0, 1180, 716);
    view.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    view.setVisible (true);
    view.goToURL ("data:text/html,<html><body style='background:%23222'>bench</body></html>");
    if (! pumpMessagesUntil ([&] { return loaded; }, 60000))
    {
        std::cerr << "the page did not load\n";
        return 1;
    }

    // One evaluation at a time, as the tick issues them.
    std::vector<double> roundTrips;
    int failures = 0;
    for (int i = 0; i < count; ++i)
    {
        bool answered = false;
        const auto sent = juce::Time::getMillisecondCounterHiRes();
        double received = 0.0;
        view.evaluateJavascript (tickSizedScript (i), [&] (const WebView::Result& r)
        {
            received = juce::Time::getMillisecondCounterHiRes();
            answered = true;
            failures += r.succeeded && (int) r.value[0] == i ? 0 : 1;
        });
        if (! pumpMessagesUntil ([&] { return answered; }, 5000))
            ++failures;
        else
            roundTrips.push_back (received - sent);
        pumpMessagesUntil ([] { return false; }, 5); // a gap, as between ticks
    }

    // Five in one tick.
    int burstAnswers = 0;
    const auto burstStart = juce::Time::getMillisecondCounterHiRes();
    for (int i = 0; i < 5; ++i)
        view.evaluateJavascript (tickSizedScript (i), [&] (const WebView::Result& r) { burstAnswers += r.succeeded ? 1 : 0; });
    pumpMessagesUntil ([&] { return burstAnswers == 5; }, 5000);
    const auto burstMs = juce::Time::getMillisecondCounterHiRes() - burstStart;

    const auto pid = view.getHelperProcessId();
    const double idle = cpuPercentOver (pid, 10000, nullptr);
    int tick = 0;
    const double ticking = cpuPercentOver (pid, 10000, [&] { view.evaluateJavascript (tickSizedScript (tick++), nullptr); });

    std::cout << "evaluations: " << roundTrips.size() << " answered of " << count << ", " << failures << " failed\n"
              << "round trip ms: median " << percentile (roundTrips, 0.5) << ", p90 " << percentile (roundTrips, 0.9)
              << ", max " << percentile (roundTrips, 1.0) << "\n"
              << "five in one tick: " << burstAnswers << " answered in " << burstMs << " ms\n"
              << "helper CPU (with its WebKit processes, % of one core): idle " << idle
              << " %, ticking every 60 ms " << ticking << " %\n";
    return failures == 0 && burstAnswers == 5 ? 0 : 1;
}
