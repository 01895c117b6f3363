#pragma once

#include <map>
#include <string>

// Numbers the benchmarks leave behind for the side-by-side table printed after the run, by name
// ("open_ms/lazy"). The last run of a benchmark wins.
std::map<std::string, double> &benchSummary();
