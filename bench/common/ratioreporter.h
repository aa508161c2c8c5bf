// Console output of Google Benchmark plus one line per pair of benchmarks:
// "<measured> / <reference> = <ratio>", so a target stated relative to a
// reference (a bare decode, a third-party routine) can be read off one run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Pairs of benchmark names (as printed, e.g. "BM_FrameStep/png") to compare.
    explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs)
        : m_pairs(std::move(pairs))
    {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // Single runs, or the mean when repetitions are aggregated.
            const bool single = run.run_type == Run::RT_Iteration && run.iterations > 0;
            const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
            if (single || mean)
                m_seconds[run.run_name.str()] = run.GetAdjustedRealTime();
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto &[measured, reference] : m_pairs) {
            const auto m = m_seconds.find(measured);
            const auto r = m_seconds.find(reference);
            if (m == m_seconds.end() || r == m_seconds.end() || r->second <= 0)
                continue;
            std::printf("ratio %s / %s = %.3f\n", measured.c_str(), reference.c_str(),
                        m->second / r->second);
        }
    }

private:
    std::vector<std::pair<std::string, std::string>> m_pairs;
    std::map<std::string, double> m_seconds; // adjusted real time, in the benchmark's unit
};

// main() for a benchmark executable that prints the given ratios.
inline int runWithRatios(int argc, char **argv,
                         std::vector<std::pair<std::string, std::string>> pairs)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
