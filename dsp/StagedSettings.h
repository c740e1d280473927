#pragma once

#include <atomic>
#include <mutex>

// Settings the message thread prepares and the audio thread takes over whole,
// the one rule for every such hand-over in the engine: the message thread
// edits a staged copy under a lock; the audio thread, at the start of a
// block, takes the copy over only when something new is staged and the lock
// is free at that moment. It never waits: while the lock is busy the settings
// it has serve one more block, and it tries again at the next.
template <typename Settings>
class StagedSettings
{
public:
    // Message thread (or while no block runs): edits the staged copy.
    template <typename Edit>
    void stage (Edit&& edit)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        edit (staged);
        dirty.store (true);
    }

    // Message thread: a copy of what is staged.
    Settings read() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return staged;
    }

    // Audio thread: hands the staged settings to `take` when new ones wait
    // and the lock is free; true when it did.
    template <typename Take>
    bool takeOver (Take&& take)
    {
        if (! dirty.load())
            return false;
        std::unique_lock<std::mutex> lock (mutex, std::try_to_lock);
        if (! lock.owns_lock())
            return false;
        take (static_cast<const Settings&> (staged));
        dirty.store (false);
        return true;
    }

    // While no block runs (preparing): hands the staged settings over now.
    template <typename Take>
    void install (Take&& take)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        take (static_cast<const Settings&> (staged));
        dirty.store (false);
    }

    // Holds the staged copy as an edit does; the audio thread meanwhile keeps
    // what it has.
    [[nodiscard]] std::unique_lock<std::mutex> hold() { return std::unique_lock<std::mutex> (mutex); }

private:
    mutable std::mutex mutex;
    Settings staged {};
    std::atomic<bool> dirty { false };
};
