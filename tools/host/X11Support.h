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

// Keeps the process alive through X protocol errors, as DAWs do: JUCE installs
// no handler outside its own applications, and Xlib's default one exits, for
// instance when a bare X server without a window manager lacks an atom.
void ignoreXErrors();
