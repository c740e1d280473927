#pragma once

#include <functional>
#include <system_error>
#include <thread>

// Starts job on a new anonymous thread that nobody waits for; false when the
// system refuses another thread (the job is then dropped).
//
// Not juce::Thread::launch: in JUCE 7 a launched thread that finishes quickly
// deletes itself, and the lock inside it, while the launching thread may still
// hold that lock (ThreadSanitizer shows it with jobs that only free memory).
inline bool launchWorker (std::function<void()> job)
{
    try
    {
        std::thread (std::move (job)).detach();
        return true;
    }
    catch (const std::system_error&)
    {
        return false;
    }
}
