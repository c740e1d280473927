#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <charconv>
#include <string>

// How numbers are written into the page's scripts: every field has a fixed
// format, so the page always parses the same shapes.
namespace bridge
{
// A 32-bit integer in decimal.
inline juce::String I (int value) { return juce::String (value); }

inline juce::String B (bool value) { return value ? "true" : "false"; }

// printf's "%.*f" and "%.*g" in the C locale, whatever the process's locale,
// without allocating (and without thread-local state, which would keep the
// module from ever being unloaded).
inline juce::String formatNumber (double value, std::chars_format format, int precision)
{
    char text[400]; // the longest fixed double at 16 digits fits
    const auto written = std::to_chars (text, text + sizeof (text), value, format, std::clamp (precision, 0, 16));
    return written.ec == std::errc() ? juce::String (text, (size_t) (written.ptr - text)) : juce::String ("0");
}

// Fixed notation with exactly n digits after the point (-0.04 at 1 digit is "-0.0").
inline juce::String F (double value, int digits)
{
    return formatNumber (value, std::chars_format::fixed, digits);
}

// The same, appended to a std::string without a juce::String in between.
inline void appendFixed (std::string& s, double value, int digits)
{
    char text[400];
    const auto written = std::to_chars (text, text + sizeof (text), value, std::chars_format::fixed, std::clamp (digits, 0, 16));
    if (written.ec == std::errc())
        s.append (text, (size_t) (written.ptr - text));
    else
        s += '0';
}

// 6 significant digits, no trailing zeros (3500, 1000.25, 123457).
inline juce::String F0 (double value)
{
    return formatNumber (value, std::chars_format::general, 6);
}

// Nearest integer, ties to even (-57.5 gives -58, -56.5 gives -56).
inline juce::String R (float value) { return I (juce::roundToInt (value)); }

// A JavaScript string literal of any text: quoted and escaped, so no value can
// end the literal early or add code to the script.
inline juce::String quoted (const juce::String& text) { return juce::JSON::toString (juce::var (text)); }
} // namespace bridge
