#pragma once

#include <cstdint>

// Counts heap allocations made by the current thread while a guard is alive.
// Every path into the heap is covered: operator new in all its forms and the
// C allocation functions (in sanitizer builds, through the sanitizer's hooks).
class ScopedAllocationCount
{
public:
    ScopedAllocationCount();
    ~ScopedAllocationCount();

    int64_t allocations() const;

    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

private:
    int64_t startCount;
};
