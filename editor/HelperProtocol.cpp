#include "editor/HelperProtocol.h"

#include "plugin/SafeUtf8.h"

namespace HelperProtocol
{
std::string loadLine (const juce::String& url)
{
    // A URL never spans lines; a stray break would be read as a second command.
    return "load " + url.removeCharacters ("\r\n").toStdString() + "\n";
}

std::string evalLine (juce::int64 id, const juce::String& script)
{
    const auto utf8 = script.toRawUTF8();
    return "eval " + std::to_string (id) + " "
           + juce::Base64::toBase64 (utf8, script.getNumBytesAsUTF8()).toStdString() + "\n";
}

std::string htmlLine (const juce::String& html)
{
    return "html " + juce::Base64::toBase64 (html.toRawUTF8(), html.getNumBytesAsUTF8()).toStdString() + "\n";
}

Reply parseLine (const std::string& line)
{
    const auto text = stringFromUntrustedUtf8 (line.data(), line.size());
    const auto word = text.upToFirstOccurrenceOf (" ", false, false);
    const auto rest = text.fromFirstOccurrenceOf (" ", false, false);

    Reply reply;
    const auto numberThenText = [&] (Reply::Kind kind)
    {
        const auto number = rest.upToFirstOccurrenceOf (" ", false, false);
        if (number.isEmpty() || ! number.containsOnly ("0123456789"))
            return;
        reply.kind = kind;
        reply.id = number.getLargeIntValue();
        reply.text = rest.fromFirstOccurrenceOf (" ", false, false);
    };

    if (word == "R")
        numberThenText (Reply::Kind::result);
    else if (word == "E")
        numberThenText (Reply::Kind::error);
    else if (word == "window")
        numberThenText (Reply::Kind::window);
    else if (word == "loaded" || word == "failed")
    {
        reply.kind = word == "loaded" ? Reply::Kind::loaded : Reply::Kind::failed;
        reply.text = rest;
    }
    return reply;
}

bool LineReader::nextLine (std::string& line)
{
    const auto end = buffer.find ('\n', consumed);
    if (end == std::string::npos)
    {
        buffer.erase (0, consumed);
        consumed = 0;
        return false;
    }
    line.assign (buffer, consumed, end - consumed);
    consumed = end + 1;
    return true;
}
} // namespace HelperProtocol
