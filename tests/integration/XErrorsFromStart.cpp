// X errors are counted from the start of the editor tests' process, before
// JUCE opens its display, so that the display also has the atoms a window
// manager would have made when JUCE looks them up (X11Support).
#include "X11Support.h"

#include <cstdlib>

namespace
{
const bool watching = []
{
    const char* display = std::getenv ("DISPLAY");
    if (display != nullptr && *display != 0)
        countXErrors();
    return true;
}();
} // namespace
