#include "editor/UntrustedJson.h"

namespace
{
bool nestingWithin (const juce::String& text, int limit)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > limit)
                return false;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return true;
}
} // namespace

juce::var parseUntrustedJson (const juce::String& text, JsonTop top)
{
    if (! nestingWithin (text, maxJsonNesting))
        return {};
    return top == JsonTop::anyValue ? juce::JSON::fromString (text) : juce::JSON::parse (text);
}
