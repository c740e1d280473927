#pragma once

// When the service's page cannot be loaded (the service is not running yet,
// was restarted, or the network failed), the window tries again by itself:
// 0.5 s after the first failure, then after 1, 2 and 4 s, then every 5 s,
// until the page loads. Times are in milliseconds of any steady clock.
class PageRetry
{
public:
    // The page failed to load at nowMs: the next try is scheduled.
    void loadFailed (double nowMs);

    // The page is there: no more tries.
    void loaded();

    // True once when the scheduled try is due.
    bool tryDue (double nowMs);

    // Failures since the page last loaded.
    int failures() const { return failed; }

    static constexpr double firstDelayMs = 500.0;
    static constexpr double longestDelayMs = 5000.0;

private:
    int failed = 0;
    double nextTryMs = -1.0; // negative: none scheduled
};
