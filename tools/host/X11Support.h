#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What an X11 window shows on screen, embedded windows of other processes
// included, as 0xAARRGGBB pixels row by row.
struct ScreenCapture
{
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    std::string error;
};

ScreenCapture captureWindow (unsigned long window);

// Moves the pointer to (x, y) of the window and clicks the left button there
// through XTest, as a user would; whichever client owns the window under the
// pointer (an embedded web view included) receives the click. False when the
// display, the window or XTest is missing.
bool clickInWindow (unsigned long window, int x, int y);

// Types the keys of text (letters, digits and ASCII punctuation; "\n" is
// Return) through XTest, as a user would, into whichever window has the
// keyboard focus (click into the page first). False when the display, XTest
// or a key is missing.
bool typeKeys (const std::string& text);

// Keeps the process alive through X protocol errors and counts them. JUCE
// installs no handler outside its own applications, and Xlib's default one
// exits; a GTK-based DAW treats any X error as fatal, so every one is a fault
// here: it is described on stderr and counted, and callers fail on any.
// Also makes the atoms a window manager would have made on the display.
void countXErrors();

// X errors seen since countXErrors, in this process's every display
// connection (a plug-in's own included).
int xErrorsSeen();
