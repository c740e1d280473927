#include "plugin/SafeUtf8.h"

#include <string>

namespace
{
bool isContinuation (unsigned char byte)
{
    return (byte & 0xc0) == 0x80;
}

// Length of the well-formed sequence starting at bytes[i], or 0 when there is none.
size_t wellFormedLength (const unsigned char* bytes, size_t i, size_t size)
{
    const unsigned char lead = bytes[i];
    if (lead < 0x80)
        return 1;

    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf; // allowed range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0; // no overlong forms
        else if (lead == 0xed)
            high = 0x9f; // no surrogates
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f; // nothing above U+10FFFF
    }
    else
        return 0;

    if (i + length > size || bytes[i + 1] < low || bytes[i + 1] > high)
        return 0;
    for (size_t k = 2; k < length; ++k)
        if (! isContinuation (bytes[i + k]))
            return 0;
    return length;
}
} // namespace

juce::String stringFromUntrustedUtf8 (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    const auto* bytes = static_cast<const unsigned char*> (data);
    std::string text;
    text.reserve (size);
    for (size_t i = 0; i < size;)
    {
        if (const auto length = wellFormedLength (bytes, i, size))
        {
            text.append (reinterpret_cast<const char*> (bytes + i), length);
            i += length;
        }
        else
        {
            text.append ("\xef\xbf\xbd");
            ++i;
        }
    }
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}
