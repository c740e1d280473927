#pragma once

#include <juce_core/juce_core.h>

// This process's children (zombies included) as "pid exe state", one entry
// each: shows the editor's helper while it is open and that none is left after.
juce::StringArray childProcesses();

// The fields of /proc/<pid>/stat after the command name: state first, then
// ppid, ..., utime at 11 and stime at 12. Empty when the process is gone.
juce::StringArray procStatFields (const juce::File& procEntry);
