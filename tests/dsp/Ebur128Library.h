#pragma once

// libebur128 (Debian's libebur128-dev), the BS.1770 reference the loudness
// tests compare with. The tests load it at run time instead of linking it, so
// the plug-in's library and the other test targets never depend on it; the
// package is in scripts/deps/build.list.

#include <ebur128.h>

#include <dlfcn.h>

struct Ebur128Library
{
    Ebur128Library()
    {
        handle = dlopen ("libebur128.so.1", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        ok = bind (init, "ebur128_init") && bind (destroy, "ebur128_destroy")
             && bind (addFramesFloat, "ebur128_add_frames_float") && bind (loudnessGlobal, "ebur128_loudness_global")
             && bind (loudnessMomentary, "ebur128_loudness_momentary")
             && bind (loudnessShortterm, "ebur128_loudness_shortterm") && bind (loudnessRange, "ebur128_loudness_range")
             && bind (truePeak, "ebur128_true_peak");
    }

    ~Ebur128Library()
    {
        if (handle != nullptr)
            dlclose (handle);
    }

    Ebur128Library (const Ebur128Library&) = delete;
    Ebur128Library& operator= (const Ebur128Library&) = delete;

    bool ok = false;
    decltype (&ebur128_init) init = nullptr;
    decltype (&ebur128_destroy) destroy = nullptr;
    decltype (&ebur128_add_frames_float) addFramesFloat = nullptr;
    decltype (&ebur128_loudness_global) loudnessGlobal = nullptr;
    decltype (&ebur128_loudness_momentary) loudnessMomentary = nullptr;
    decltype (&ebur128_loudness_shortterm) loudnessShortterm = nullptr;
    decltype (&ebur128_loudness_range) loudnessRange = nullptr;
    decltype (&ebur128_true_peak) truePeak = nullptr;

private:
    template <typename Function>
    bool bind (Function& f, const char* name)
    {
        f = reinterpret_cast<Function> (dlsym (handle, name));
        return f != nullptr;
    }

    void* handle = nullptr;
};
