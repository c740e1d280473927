#include "tracks/Workers.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <dlfcn.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace
{
// A worker that would not stop in time keeps running code of this module, so
// the module stays mapped until the process ends: the host's later unload of
// it becomes a no-op instead of a crash.
void keepModuleLoaded()
{
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    Dl_info info {};
    if (dladdr (reinterpret_cast<void*> (&keepModuleLoaded), &info) != 0 && info.dli_fname != nullptr)
        dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

class Registry
{
public:
    bool launch (std::function<void()> job)
    {
        const std::lock_guard<std::mutex> hold (lock);
        if (stopping.load())
            return false;
        reapFinished();

        auto entry = jobs.emplace (jobs.end());
        try
        {
            // The thread marks itself done under the lock it cannot take
            // before this assignment finished.
            entry->thread = std::thread ([this, entry, job = std::move (job)]
            {
                try
                {
                    job();
                }
                catch (...)
                {
                    // A job reports failures as plain results; nothing a
                    // worker throws may take the host down with it.
                }
                {
                    const std::lock_guard<std::mutex> done (lock);
                    entry->done = true;
                }
                changed.notify_all();
            });
            return true;
        }
        catch (const std::system_error&)
        {
            jobs.erase (entry);
            return false;
        }
    }

    bool stopAll (int timeoutMs)
    {
        std::unique_lock<std::mutex> hold (lock);
        stopping.store (true);
        for (auto* stream : streams)
            stream->cancel();

        changed.wait_for (hold, std::chrono::milliseconds (timeoutMs), [this]
        {
            for (const auto& job : jobs)
                if (! job.done)
                    return false;
            return true;
        });
        reapFinished();
        const bool allEnded = jobs.empty();
        stopping.store (false);
        if (! allEnded)
            keepModuleLoaded();
        return allEnded;
    }

    void add (juce::WebInputStream& stream)
    {
        const std::lock_guard<std::mutex> hold (lock);
        streams.insert (&stream);
        if (stopping.load())
            stream.cancel();
    }

    void remove (juce::WebInputStream& stream)
    {
        const std::lock_guard<std::mutex> hold (lock);
        streams.erase (&stream);
    }

    int count()
    {
        const std::lock_guard<std::mutex> hold (lock);
        return (int) jobs.size();
    }

    std::atomic<bool> stopping { false };

private:
    struct Job
    {
        std::thread thread;
        bool done = false;
    };

    // Joins the jobs that have ended; a done job has at most its own return
    // left to run, so this never waits long. Called with the lock held.
    void reapFinished()
    {
        for (auto job = jobs.begin(); job != jobs.end();)
        {
            if (job->done)
            {
                job->thread.join();
                job = jobs.erase (job);
            }
            else
                ++job;
        }
    }

    std::mutex lock;
    std::condition_variable changed;
    std::list<Job> jobs;
    std::set<juce::WebInputStream*> streams;
};

// Never destroyed: a worker that outlived a stop still reaches it.
Registry& registry()
{
    static auto* workers = new Registry();
    return *workers;
}

// Static objects of a shared library are destroyed when it is unloaded: the
// last chance to stop the workers before their code goes away.
struct StopWorkersAtUnload
{
    ~StopWorkersAtUnload() { registry().stopAll (5000); }
} stopWorkersAtUnload;
} // namespace

bool launchWorker (std::function<void()> job)
{
    return registry().launch (std::move (job));
}

bool workersStopping()
{
    return registry().stopping.load();
}

bool stopAllWorkers (int timeoutMs)
{
    return registry().stopAll (timeoutMs);
}

int runningWorkers()
{
    return registry().count();
}

CancelOnStop::CancelOnStop (juce::WebInputStream& s) : stream (s)
{
    registry().add (stream);
}

CancelOnStop::~CancelOnStop()
{
    registry().remove (stream);
}
