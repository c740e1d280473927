#pragma once

#include <juce_core/juce_core.h>

#include <string>

// The line protocol between the editor and its web view helper process
// (tools/webview): one command or reply per line, scripts in base64.
namespace HelperProtocol
{
std::string loadLine (const juce::String& url);
std::string evalLine (juce::int64 id, const juce::String& script);
std::string htmlLine (const juce::String& html); // shows this document instead of a page

struct Reply
{
    enum class Kind { unknown, window, loaded, failed, result, error };
    Kind kind = Kind::unknown;
    juce::int64 id = 0;  // result and error: the evaluation; window: the X11 window id
    juce::String text;   // result: JSON; error, loaded, failed: message or URL
};

Reply parseLine (const std::string& line);

// Collects bytes read from the socket and hands out whole lines.
class LineReader
{
public:
    void append (const char* data, size_t size) { buffer.append (data, size); }

    // The next complete line without its line feed, or false when none is complete.
    bool nextLine (std::string& line);

    size_t bufferedBytes() const { return buffer.size() - consumed; }

private:
    std::string buffer;
    size_t consumed = 0;
};
} // namespace HelperProtocol
