/*
 * Collects figures with their bounds in one process-wide list as checkTarget() is called, then
 * judges and prints them in that order when printTargets() runs.
 */
#include "bench_targets.h"

#include <cstdio>

namespace {

struct TargetCheck {
    std::string label;
    double value;
    bool atMost;
    double bound;
    bool met() const { return atMost ? value <= bound : value < bound; }
};

std::vector<TargetCheck> &targetChecks() {
    static std::vector<TargetCheck> checks;
    return checks;
}

} // namespace

void checkTarget(std::string label, double value, bool atMost, double bound) {
    if (value >= 0)
        targetChecks().push_back({std::move(label), value, atMost, bound});
}

bool printTargets() {
    if (targetChecks().empty())
        return true;
    std::printf("\nTargets\n");
    bool allMet = true;
    for (const TargetCheck &check : targetChecks()) {
        // The verdict uses the unrounded value, so 15.999 against "< 16" prints as 16.00 with
        // PASS.
        allMet = allMet && check.met();
        std::printf("  %-56s %10.2f  %s %-8g %s\n", check.label.c_str(), check.value, check.atMost ? "<=" : "< ",
                    check.bound, check.met() ? "PASS" : "FAIL");
    }
    return allMet;
}
