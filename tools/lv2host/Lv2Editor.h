#pragma once

#include "Lv2Host.h"

// Shows the plug-in's X11 UI in a window of this process for the given
// seconds, then closes it. Prints the window's id at the start, and the
// plug-in's web view helpers running while it was open and left after it
// closed. 0 when it ran cleanly, 2 when the plug-in or its UI did not start,
// 3 on any X error.
int runEditor (Lv2Host& host, double seconds);
