#include "JuceDisplay.h"

// JUCE keeps Xlib's declarations to itself unless asked; kept apart from the
// tests, whose headers clash with Xlib's macros.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

void syncJuceDisplay()
{
    if (auto* display = juce::XWindowSystem::getInstance()->getDisplay())
        XSync (display, False);
}
