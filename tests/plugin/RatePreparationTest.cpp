#include "tests/dsp/DspReference.h"
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

// Every filter the user set is redesigned from what the user set whenever the
// host prepares again: at a new rate, and at the same rate (a host restarting
// its engine) without losing the Q the page sent.
namespace
{
constexpr int blockSize = 512;

// Output against input of a steady sine, in dB, from a processor prepared at `rate`.
double playDb (ProcessorHarness& host, double rate, double frequency)
{
    return host.sineGainDb (rate, blockSize, frequency, 0.25, (int) (rate / blockSize) + 1);
}
} // namespace

TEST (RatePreparation, FiltersAreRedesignedFromTheirSettingsAtTheNewRate)
{
    const struct
    {
        const char* name;
        std::function<void (BrevantProcessor&)> set;
    } settings[] = {
        { "bell 1 kHz -12 dB Q 4", [] (BrevantProcessor& p) { p.setBellCut (0, true, 1000.0f, -12.0f, 4.0f); } },
        { "resonance cut 100 Hz, 12 dB, Q 12", [] (BrevantProcessor& p) { p.setResoCut (0, true, 100.0f, 12.0f, 12.0f); } },
        { "tilt 12 dB", [] (BrevantProcessor& p) { p.setTilt (12.0f); } },
        { "solo of the band from 250 Hz to 2 kHz, 24 dB/oct", [] (BrevantProcessor& p) {
              p.setBands ({ 250.0, 2000.0 });
              p.setSoloSteepness (24);
              p.setSolo ({ 1 });
          } },
    };

    for (const auto& setting : settings)
        for (const double newRate : { 48000.0, 96000.0 })
        {
            // Set at 48 kHz, then prepared again; against the same setting made at the new rate.
            ProcessorHarness moved, fresh;
            moved.prepare (48000.0, blockSize);
            moved.processor->setMonitor (true);
            setting.set (*moved.processor);
            moved.prepare (newRate, blockSize);

            fresh.prepare (newRate, blockSize);
            fresh.processor->setMonitor (true);
            setting.set (*fresh.processor);

            for (const double f : { 60.0, 110.0, 500.0, 2000.0, 8000.0 })
                EXPECT_NEAR (playDb (moved, newRate, f), playDb (fresh, newRate, f), 0.01)
                    << setting.name << ", prepared again at " << newRate << " Hz, at " << f << " Hz";
        }
}

// The bell against its analog prototype with the page's Q, after preparing again.
TEST (RatePreparation, ABellKeepsThePagesQ)
{
    ProcessorHarness host;
    host.prepare (48000.0, blockSize);
    host.processor->setMonitor (true);
    host.processor->setBellCut (0, true, 1000.0f, -12.0f, 4.0f);
    host.prepare (48000.0, blockSize);
    const double expected = reference::magnitudeDb (reference::Shape::peak, 48000.0, 1000.0, -12.0, 4.0, 2000.0);
    EXPECT_NEAR (expected, -0.42, 0.01) << "the prototype itself";
    EXPECT_NEAR (playDb (host, 48000.0, 2000.0), expected, 0.05);
}
