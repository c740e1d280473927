#pragma once

#include <benchmark/benchmark.h>

// How every audio benchmark states its work, so that one summary can put the
// scenarios side by side: frames per iteration (a stereo frame, or for the
// lane floor one section-sample), the sample rate they stand for, and the
// biquad section-samples each frame asks of the filters (0 when none).
void reportFrames (benchmark::State& state, double framesPerIteration, double sampleRate, double sectionSamplesPerFrame = 0.0);

// Marks the run whose per-frame cost is the floor: one 4-lane biquad section,
// per section-sample.
void reportLaneFloor (benchmark::State& state, double sectionSamplesPerIteration);

// The console table as usual, then one line per scenario: nanoseconds per
// frame, the multiple of real time, and for scenarios with filters the ratio
// to the lane floor measured in the same run times their section-samples.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    struct Line
    {
        std::string name;
        double nsPerFrame = 0.0;
        double rate = 0.0;
        double sections = 0.0;
    };
    std::vector<Line> lines;
    double floorNs = 0.0;
};
