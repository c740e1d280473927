#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

// Points the user's folders and the temporary folder at a fresh temporary
// home for one test, so the per-user files of the developer running the tests stay untouched.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        home.createDirectory();
        save ("HOME", savedHome);
        save ("XDG_CONFIG_HOME", savedConfig);
        save ("XDG_CACHE_HOME", savedCache);
        save ("TMPDIR", savedTemp);
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
        unsetenv ("XDG_CACHE_HOME");
        // Temporary files too, so tests running side by side never share one.
        home.getChildFile ("tmp").createDirectory();
        setenv ("TMPDIR", home.getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        restore ("HOME", savedHome);
        restore ("XDG_CONFIG_HOME", savedConfig);
        restore ("XDG_CACHE_HOME", savedCache);
        restore ("TMPDIR", savedTemp);
        home.deleteRecursively();
    }

    juce::File calyraFolder() const { return home.getChildFile (".config/Calyra"); }

    const juce::File home = juce::File::createTempFile ("calyra-home");

private:
    struct Saved
    {
        bool set = false;
        juce::String value;
    };

    static void save (const char* name, Saved& saved)
    {
        const char* value = std::getenv (name);
        saved.set = value != nullptr;
        saved.value = juce::String::fromUTF8 (value != nullptr ? value : "");
    }

    static void restore (const char* name, const Saved& saved)
    {
        if (saved.set)
            setenv (name, saved.value.toRawUTF8(), 1);
        else
            unsetenv (name);
    }

    Saved savedHome, savedConfig, savedCache, savedTemp;
};
