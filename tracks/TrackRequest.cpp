#include "tracks/TrackRequest.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <cerrno>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

juce::String whyPageUrlRefused (const juce::String& pageUrl)
{
    if (! pageUrl.startsWithChar ('/') || pageUrl.startsWith ("//"))
        return "not a path below the service origin";
    if (pageUrl.contains ("//"))
        return "holds \"//\"";
    if (pageUrl.containsChar ('@'))
        return "holds \"@\"";
    if (pageUrl.containsChar ('\\'))
        return "holds a backslash";

    for (auto p = pageUrl.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c < 0x20 || c == 0x7f)
            return "holds a control character";
    }
    return {};
}

juce::URL makeTrackRequestUrl (const juce::String& origin, const juce::String& endpoint, const juce::String& title,
                               const juce::String& artist, const juce::String& pageUrl, const juce::String& token)
{
    juce::URL url;
    if (pageUrl.isNotEmpty())
        url = juce::URL (origin + pageUrl);
    else
        url = juce::URL (origin + endpoint).withParameter ("title", title).withParameter ("artist", artist);

    if (token.isNotEmpty())
        url = url.withParameter ("token", token);
    return url;
}

TrackRequest makeTrackRequest (const juce::String& origin, const juce::String& endpoint, const juce::String& title,
                               const juce::String& artist, const juce::String& pageUrl, const juce::String& token)
{
    TrackRequest request;
    if (pageUrl.isNotEmpty())
        request.refusal = whyPageUrlRefused (pageUrl);
    if (request.refusal.isEmpty())
        request.url = makeTrackRequestUrl (origin, endpoint, title, artist, pageUrl, token);
    return request;
}

juce::URL makeCoverUrl (const juce::String& origin, const juce::String& art, const juce::String& token)
{
    if (art.isEmpty())
        return {};

    juce::String address;
    if (art.startsWithChar ('/'))
    {
        if (whyPageUrlRefused (art).isNotEmpty())
            return {};
        address = origin + art;
    }
    else if (art.startsWith (origin + "/") && whyPageUrlRefused (art.substring (origin.length())).isEmpty())
    {
        address = art;
    }
    else
    {
        return juce::URL (art);
    }

    juce::URL url (address);
    return token.isNotEmpty() ? url.withParameter ("token", token) : url;
}

namespace
{
const juce::String localFilePrefix ("file://");
}

juce::String makeLocalFileUrl (const juce::File& file)
{
    return localFilePrefix + file.getFullPathName();
}

bool isLocalFileUrl (const juce::String& url)
{
    return url.startsWith (localFilePrefix);
}

juce::File localFileOf (const juce::String& url)
{
    return juce::File (url.substring (localFilePrefix.length()));
}

juce::String makeDragFileName (const juce::String& artist, const juce::String& title)
{
    auto name = artist.isNotEmpty() ? artist + " - " + title : title;
    name = juce::File::createLegalFileName (name).trim();
    if (name.isEmpty())
        name = "track";
    return name.substring (0, 120) + ".mp3";
}

juce::File getDragFolder()
{
#if JUCE_LINUX || JUCE_BSD
    const auto cache = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
    const auto base = juce::File::isAbsolutePath (cache) ? juce::File (cache)
                                                         : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
    return base.getChildFile ("CalyraDrag");
#else
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("CalyraDrag");
#endif
}

bool makeDragFolder()
{
    const auto folder = getDragFolder();
    if (! folder.getParentDirectory().createDirectory())
        return false;
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    const auto path = folder.getFullPathName();
    if (::mkdir (path.toRawUTF8(), S_IRWXU) != 0 && errno != EEXIST)
        return false;
    // Only a real folder of this user's own is used, and it stays private.
    struct stat info {};
    if (::lstat (path.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::getuid())
        return false;
    return (info.st_mode & 0777) == S_IRWXU || ::chmod (path.toRawUTF8(), S_IRWXU) == 0;
#else
    return folder.createDirectory().wasOk();
#endif
}
