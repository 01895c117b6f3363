#pragma once

#include <algorithm>
#include <string>
#include <vector>

// The longest UI stall of each run of one measurement. A single run's figure flaps with whatever
// else the machine does: targets are judged on the worst of several runs, and the median shows
// what a run usually costs.
struct StallRuns {
    std::vector<double> ms;

    void add(double stallMs) { ms.push_back(stallMs); }
    // -1 without runs, as the summary's "did not run".
    double worst() const { return ms.empty() ? -1 : *std::max_element(ms.begin(), ms.end()); }
    double median() const {
        if (ms.empty())
            return -1;
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        const size_t mid = sorted.size() / 2;
        return sorted.size() % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
    }
};

// Runs every UI-stall measurement makes at least, so that its worst run means something.
inline constexpr int kStallRuns = 5;

// A figure with its bound for the closing table of targets; skipped when value < 0 (the
// benchmark behind it did not run). atMost: value <= bound, else value < bound.
void checkTarget(std::string label, double value, bool atMost, double bound);
// Prints "Targets" and every target with PASS or FAIL (scripts/bench gathers these lines from
// each program); false when one is missed.
bool printTargets();
