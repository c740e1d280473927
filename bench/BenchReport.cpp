#include "BenchReport.h"

#include <cstdio>
#include <ostream>

void reportFrames (benchmark::State& state, double framesPerIteration, double sampleRate, double sectionSamplesPerFrame)
{
    state.counters["frames"] = framesPerIteration;
    state.counters["rate"] = sampleRate;
    state.counters["sections"] = sectionSamplesPerFrame;
}

void reportLaneFloor (benchmark::State& state, double sectionSamplesPerIteration)
{
    state.counters["frames"] = sectionSamplesPerIteration;
    state.counters["floor"] = 1.0;
}

void SummaryReporter::ReportRuns (const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns (runs);
    for (const auto& run : runs)
    {
        // Single runs only (no repetition aggregates), and only benchmarks
        // that said what a frame is.
        if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
            continue;
        const auto frames = run.counters.find ("frames");
        if (frames == run.counters.end() || frames->second.value <= 0.0)
            continue;
        const double ns = run.cpu_accumulated_time * 1e9 / ((double) run.iterations * frames->second.value);
        if (run.counters.count ("floor") != 0)
        {
            floorNs = ns;
            continue;
        }
        Line line;
        line.name = run.benchmark_name();
        line.nsPerFrame = ns;
        if (const auto r = run.counters.find ("rate"); r != run.counters.end())
            line.rate = r->second.value;
        if (const auto s = run.counters.find ("sections"); s != run.counters.end())
            line.sections = s->second.value;
        lines.push_back (line);
    }
}

void SummaryReporter::Finalize()
{
    ConsoleReporter::Finalize();
    auto& out = GetOutputStream();
    char text[512];
    out << "\nSummary (CPU time per frame; the floor is one 4-lane biquad section per section-sample, measured in this run";
    if (floorNs > 0.0)
    {
        std::snprintf (text, sizeof text, ": %.3f ns", floorNs);
        out << text;
    }
    out << ")\n";
    for (const auto& line : lines)
    {
        std::snprintf (text, sizeof text, "%-60s %10.2f ns per frame", line.name.c_str(), line.nsPerFrame);
        out << text;
        if (line.rate > 0.0)
        {
            std::snprintf (text, sizeof text, "  %10.0fx real time", 1e9 / (line.nsPerFrame * line.rate));
            out << text;
        }
        if (line.sections > 0.0 && floorNs > 0.0)
        {
            std::snprintf (text, sizeof text, "  %5.2fx the floor for %.0f section-samples", line.nsPerFrame / (floorNs * line.sections), line.sections);
            out << text;
        }
        out << "\n";
    }
}
