#pragma once

#include <juce_core/juce_core.h>

// The per-user "Calyra" folder in the user's application data folder: the
// service sign-in token, the diagnostic log and the web view profiles.
juce::File getUserDataFolder();

// user data / "Calyra" / "auth.token"; it need not exist.
juce::File getAuthTokenFile();

// The stored token with surrounding white space removed, or empty when the
// file is missing or unreadable.
juce::String readAuthToken();

// Stores the token for every plug-in window of this user, readable by the user
// only; an empty token removes the file. Failures are silent: the caller keeps
// its in-memory token either way.
void writeAuthTokenFile (const juce::String& token);

// Appends "<local ISO 8601 time>  <message>\n" to user data / "Calyra" /
// "native.log". Callable from any thread; lines of concurrent callers in the
// process never interleave.
void appendNativeLog (const juce::String& message);
