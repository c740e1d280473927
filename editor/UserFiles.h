#pragma once

#include <juce_core/juce_core.h>

// The per-user "Calyra" folder in the user's application data folder: the
// service sign-in token, the diagnostic log and the web view profiles.
juce::File getUserDataFolder();

// The sign-in token file for a service origin; it need not exist. Each origin
// has its own, so signing in to one service never signs another out: the
// default origin's is user data / "Calyra" / "auth.token" (the file the local
// service writes for the plug-in), any other origin's "auth-<origin>.token"
// with the origin written as a file name ("auth-http-localhost-8080.token").
juce::File getAuthTokenFile (const juce::String& origin);

// The origin's stored token with surrounding white space removed, or empty
// when the file is missing or unreadable.
juce::String readAuthToken (const juce::String& origin);

// Stores the origin's token for every plug-in window of this user, readable by
// the user only; an empty token removes the file. Failures are silent: the
// caller keeps its in-memory token either way.
void writeAuthTokenFile (const juce::String& origin, const juce::String& token);

// Appends "<local ISO 8601 time>  <message>\n" to user data / "Calyra" /
// "native.log". Callable from any thread; lines of concurrent callers in the
// process never interleave.
void appendNativeLog (const juce::String& message);
