#include "ChildProcesses.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

juce::StringArray procStatFields (const juce::File& procEntry)
{
    // /proc files report no size, so they are read as streams.
    std::ifstream file ((procEntry.getFullPathName() + "/stat").toStdString());
    std::stringstream text;
    text << file.rdbuf();
    return juce::StringArray::fromTokens (juce::String (text.str()).fromLastOccurrenceOf (")", false, false).trim(), true);
}

juce::StringArray childProcesses()
{
    juce::StringArray children;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = entry.getFile().getFileName();
        if (! pid.containsOnly ("0123456789"))
            continue;

        const auto fields = procStatFields (entry.getFile());
        if (fields.size() < 2 || fields[1].getIntValue() != (int) getpid())
            continue;

        const auto exe = entry.getFile().getChildFile ("exe").getLinkedTarget();
        children.add (pid + " " + exe.getFullPathName() + " " + fields[0]);
    }
    return children;
}
