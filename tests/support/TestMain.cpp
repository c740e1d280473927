#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// JUCE's message manager and singletons exist for the whole run, as in a host.
int main (int argc, char** argv)
{
    // Without DISPLAY, JUCE falls back to ":0.0", which may be a private X
    // server another test started and is about to stop. Tests use a display
    // only when given one (with-xvfb.sh); child processes inherit this.
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        setenv ("DISPLAY", "no-display", 1);

    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
