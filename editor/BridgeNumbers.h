#pragma once

#include <juce_core/juce_core.h>

#include <iomanip>
#include <locale>
#include <sstream>

// How numbers are written into the page's scripts: every field has a fixed
// format, so the page always parses the same shapes.
namespace bridge
{
// A 32-bit integer in decimal.
inline juce::String I (int value) { return juce::String (value); }

inline juce::String B (bool value) { return value ? "true" : "false"; }

// One stream per thread for the tick's many numbers, reset to the classic
// locale's defaults (6 significant digits, general notation) before each use.
inline std::ostringstream& numberStream()
{
    thread_local std::ostringstream out = []
    {
        std::ostringstream made;
        made.imbue (std::locale::classic());
        return made;
    }();
    out.str ({});
    out.clear();
    out.flags (std::ios_base::dec);
    out.precision (6);
    return out;
}

// Fixed notation with exactly n digits after the point (-0.04 at 1 digit is "-0.0").
inline juce::String F (double value, int digits)
{
    auto& out = numberStream();
    out << std::fixed << std::setprecision (digits) << value;
    return out.str();
}

// The stream's default: 6 significant digits, no trailing zeros (3500, 1000.25, 123457).
inline juce::String F0 (double value)
{
    auto& out = numberStream();
    out << value;
    return out.str();
}

// Nearest integer, ties to even (-57.5 gives -58, -56.5 gives -56).
inline juce::String R (float value) { return I (juce::roundToInt (value)); }

// A JavaScript string literal of any text: quoted and escaped, so no value can
// end the literal early or add code to the script.
inline juce::String quoted (const juce::String& text) { return juce::JSON::toString (juce::var (text)); }
} // namespace bridge
