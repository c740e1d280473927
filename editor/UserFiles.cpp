#include "editor/UserFiles.h"

#include "editor/ServiceOrigin.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
// Writes the bytes to a hidden file beside the target, created with mode 0600
// so the token is never readable by other users, not even for a moment, and
// renames it over the target.
bool replacePrivately (const juce::File& target, const juce::MemoryBlock& bytes)
{
    juce::Random random; // the shared system generator is not thread-safe
    const auto temporary = target.getSiblingFile ("." + target.getFileName() + "." + juce::String::toHexString (random.nextInt64())
                                                  + ".tmp");
    const auto path = temporary.getFullPathName();
    const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;

    const auto* data = static_cast<const char*> (bytes.getData());
    size_t written = 0;
    while (written < bytes.getSize())
    {
        const auto n = ::write (fd, data + written, bytes.getSize() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += (size_t) n;
    }

    const bool ok = ::close (fd) == 0 && written == bytes.getSize()
                    && ::rename (path.toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    if (! ok)
        ::unlink (path.toRawUTF8());
    return ok;
}
#else
bool replacePrivately (const juce::File& target, const juce::MemoryBlock& bytes)
{
    return target.replaceWithData (bytes.getData(), bytes.getSize());
}
#endif
} // namespace

juce::File getUserDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Calyra");
}

juce::File getAuthTokenFile (const juce::String& origin)
{
    const auto key = origin.trim().trimCharactersAtEnd ("/").toLowerCase();
    if (key == defaultServiceOrigin)
        return getUserDataFolder().getChildFile ("auth.token");

    // Letters, digits and dots stay; the rest (the scheme's "://", a port's
    // colon, an IPv6 address's brackets) becomes '-'.
    juce::String name;
    for (auto c : key.replace ("://", "-"))
        name << ((juce::CharacterFunctions::isLetterOrDigit (c) && c < 128) || c == '.' ? juce::String::charToString (c) : "-");
    return getUserDataFolder().getChildFile ("auth-" + name.substring (0, 200) + ".token");
}

juce::String readAuthToken (const juce::String& origin)
{
    const auto file = getAuthTokenFile (origin);
    return file.existsAsFile() ? file.loadFileAsString().trim() : juce::String();
}

void writeAuthTokenFile (const juce::String& origin, const juce::String& token)
{
    const auto file = getAuthTokenFile (origin);
    file.getParentDirectory().createDirectory();

    if (token.isEmpty())
    {
        file.deleteFile();
        return;
    }

    // 8-bit text, no byte-order mark, CR LF for any line break inside the token.
    juce::MemoryOutputStream text;
    text.writeText (token, false, false, "\r\n");
    replacePrivately (file, text.getMemoryBlock());
}

void appendNativeLog (const juce::String& message)
{
    // Shared by every plug-in instance in the process; made on first use.
    static juce::CriticalSection nativeLogLock;
    const juce::ScopedLock lock (nativeLogLock);

    const auto log = getUserDataFolder().getChildFile ("native.log");
    log.getParentDirectory().createDirectory();
    log.appendText (juce::Time::getCurrentTime().toISO8601 (true) + "  " + message + "\n", false, false, "\n");
}
