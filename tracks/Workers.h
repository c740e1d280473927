#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Every worker thread the plug-in starts (downloads, decoding, probes, freeing
// big clips) is known to one registry in the module. None may outlive the
// code it runs: a host can destroy the last instance and unload the module
// while a download still waits for its connection, so the module stops them
// all when its last processor goes and again when it is unloaded.
//
// Not juce::Thread::launch: in JUCE 7 a launched thread that finishes quickly
// deletes itself, and the lock inside it, while the launching thread may still
// hold that lock (ThreadSanitizer shows it with jobs that only free memory).

// Starts job on a new thread; false when the system refuses another thread or
// a stop is under way (the job is then dropped).
bool launchWorker (std::function<void()> job);

// True while stopAllWorkers runs: long jobs give up at their next step.
bool workersStopping();

// Cancels every job (its stream's connection or read ends at once, and later
// steps see workersStopping) and waits up to timeoutMs for all to end. True
// when none is left running.
bool stopAllWorkers (int timeoutMs);

// Jobs started and not yet joined.
int runningWorkers();

// While it lives, stopAllWorkers cancels the stream: a connection attempt or
// a read blocked in it returns at once. A stream registered during a stop is
// cancelled straight away.
class CancelOnStop
{
public:
    explicit CancelOnStop (juce::WebInputStream& stream);
    ~CancelOnStop();

private:
    juce::WebInputStream& stream;
    JUCE_DECLARE_NON_COPYABLE (CancelOnStop)
};
