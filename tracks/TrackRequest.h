#pragma once

#include <juce_core/juce_core.h>

// Where a track's files come from and where they go: the request sent to the
// service for a track, the name of the file a track is saved under, and the
// folder those files live in. Pure functions apart from the folder.

// Why the page's url must not be requested, or empty when it may be. The page
// may only name a path below the service origin: a single leading "/", and no
// "//", "@", backslash or control character that could point the request (and
// the sign-in token) at another host.
juce::String whyPageUrlRefused (const juce::String& pageUrl);

// The request for one of the service's track endpoints ("/api/track-file",
// "/api/track-raw"): origin + the page's url when it gave one (its own query
// first), else origin + endpoint with title and artist; the token last when
// signed in. The page's url must have passed whyPageUrlRefused.
juce::URL makeTrackRequestUrl (const juce::String& origin, const juce::String& endpoint, const juce::String& title,
                               const juce::String& artist, const juce::String& pageUrl, const juce::String& token);

// The request for a track endpoint with the page's url checked first: a url
// that must not be requested gives an empty URL and the reason.
struct TrackRequest
{
    juce::URL url;
    juce::String refusal; // empty when the request may be made
};

TrackRequest makeTrackRequest (const juce::String& origin, const juce::String& endpoint, const juce::String& title,
                               const juce::String& artist, const juce::String& pageUrl, const juce::String& token);

// The URL a cover is fetched from. An absolute address off the service is used
// as it is and gets no token; a path below the origin, or an address at the
// origin itself, is the service's own cover endpoint and carries the token.
// Returns an empty URL for art that is empty or must not be requested.
juce::URL makeCoverUrl (const juce::String& origin, const juce::String& art, const juce::String& token);

// A file of the user's own is announced as "file://" + its full native path.
juce::String makeLocalFileUrl (const juce::File& file);
bool isLocalFileUrl (const juce::String& url);
juce::File localFileOf (const juce::String& url); // the url must pass isLocalFileUrl

// "Artist - Title.mp3" (or "Title.mp3"), made legal as a file name, the name
// part cut to 120 characters; "track.mp3" when nothing legal is left.
juce::String makeDragFileName (const juce::String& artist, const juce::String& title);

// "CalyraDrag" in the user's own cache folder ($XDG_CACHE_HOME, else ~/.cache;
// the per-user temporary folder elsewhere): the drag files and, while they are
// decoded, the downloaded reference clips. Never a shared fixed name in /tmp,
// where another user could make it first; a DAW that keeps a dropped file
// where it lies still finds it after a reboot.
juce::File getDragFolder();

// Makes the drag folder (private to the user: 0700 on POSIX) when missing and
// returns it; false when it cannot be made or is not the user's own folder.
bool makeDragFolder();
