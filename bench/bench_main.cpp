// pelora_bench: Google Benchmark on a QApplication (offscreen unless QT_QPA_PLATFORM says
// otherwise), then a table that puts the variants of each measurement side by side.
#include "bench_summary.h"
#include "bench_targets.h"

#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

// The map is a function-local static, made on the first call, so a caller in any source file gets
// a ready map whatever the order of static initialisation. Its sorted keys are what lets
// summaryHas() find a prefix with one search.
std::map<std::string, double> &benchSummary() {
    static std::map<std::string, double> summary;
    return summary;
}

namespace {

// Looks up with find() because operator[] would insert a 0 for a missing key: the row would then
// read as a measured zero and summaryHas() would report a benchmark that never ran. -1 stands for
// "no figure", which works because the figures are times, counts and sizes, never negative.
double summaryValue(const std::string &key) {
    const auto it = benchSummary().find(key);
    return it == benchSummary().end() ? -1 : it->second;
}

// Each cell is read under metric + "/" + variant, so "open_ms" with "lazy" reads "open_ms/lazy".
// The format must take exactly one double and be 15 characters wide, like the " %14s" of the dash
// and of the headings, or the columns drift apart. The count must not exceed the length of the
// variants array.
void printSummaryRow(const char *label, const std::string &metric, const char *const *variants, int count,
                     const char *format) {
    std::printf("  %-34s", label);
    for (int i = 0; i < count; ++i) {
        const double v = summaryValue(metric + "/" + variants[i]);
        if (v < 0)
            std::printf(" %14s", "-");
        else
            std::printf(format, v);
    }
    std::printf("\n");
}

// lower_bound gives the first key not less than the prefix. Keys that start with the prefix sort
// directly from that point, so testing this one entry is enough: "catalog_" lands on
// "catalog_count/cards_built" if that is stored, otherwise on the first "catalog_ms/" key.
bool summaryHas(const std::string &prefix) {
    const auto it = benchSummary().lower_bound(prefix);
    return it != benchSummary().end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

void printFeedSummary() {
    // The order here must match the headings printed below, since cells are placed by position
    // alone.
    static const char *const feed[] = {"lazy", "listview", "eager"};
    std::printf("\nFeed of 2,000 rows (cards, a banner every 10th), 400x800 window\n");
    std::printf("  %-34s %14s %14s %14s\n", "", "lazy list", "QListView", "eager column");
    printSummaryRow("open, laid out and painted (ms)", "open_ms", feed, 3, " %14.1f");
    printSummaryRow("QWidgets after open", "qwidgets", feed, 3, " %14.0f");
    printSummaryRow("row widgets built at open", "rows_built", feed, 3, " %14.0f");
    printSummaryRow("rows visible at open", "rows_visible", feed, 3, " %14.0f");
    printSummaryRow("ms per scrolled screen", "ms_per_screen", feed, 3, " %14.2f");
    printSummaryRow("max bound rows while scrolling", "max_rows_bound", feed, 3, " %14.0f");
    printSummaryRow("row widgets alive (with pools)", "row_widgets", feed, 3, " %14.0f");
    printSummaryRow("max QWidgets while scrolling", "max_qwidgets", feed, 3, " %14.0f");
    const double lazyOpen = summaryValue("open_ms/lazy");
    const double eagerOpen = summaryValue("open_ms/eager");
    // Testing both for > 0 drops the -1 of a variant that did not run and also keeps a zero out of
    // the divisor.
    if (lazyOpen > 0 && eagerOpen > 0)
        std::printf("  eager / lazy open time: %.0fx\n", eagerOpen / lazyOpen);
}

void printThemeSummary() {
    // These variants hold a slash themselves, so the full keys have three parts, such as
    // "theme_ms/palette_only/lazy". The eager column has only the applier figure, hence its own
    // one-element array and a count of 1 below, which leaves the last column blank.
    static const char *const lazyWays[] = {"applier/lazy", "palette_only/lazy"};
    static const char *const eagerWays[] = {"applier/eager"};
    std::printf("\nTheme switch (light <-> dark) on the feed screen\n");
    std::printf("  %-34s %14s %14s\n", "", "applier", "palette only");
    printSummaryRow("ms per switch, lazy list", "theme_ms", lazyWays, 2, " %14.1f");
    printSummaryRow("card in the theme's surface (1/0)", "theme_follows", lazyWays, 2, " %14.0f");
    printSummaryRow("ms per switch, eager column", "theme_ms", eagerWays, 1, " %14.1f");
    printSummaryRow("card in the theme's surface, eager", "theme_follows", eagerWays, 1, " %14.0f");
    const double lazy = summaryValue("theme_ms/applier/lazy");
    const double eager = summaryValue("theme_ms/applier/eager");
    if (lazy > 0 && eager > 0)
        std::printf("  eager / lazy switch time: %.1fx\n", eager / lazy);
}

void printCatalogSummary() {
    std::printf("\nCatalogue of 2,000 providers\n");
    const double parse = summaryValue("catalog_ms/parse");
    const double map = summaryValue("catalog_ms/map");
    // Prints one figure to a line with its target beside it, unlike the variant tables. The target
    // text is only a label here; the verdict comes from the separate checkTarget() calls, so a
    // bound has to be changed in both places.
    const auto row = [](const char *label, double v, const char *target) {
        if (v < 0)
            std::printf("  %-52s %10s\n", label, "-");
        else
            std::printf("  %-52s %10.2f  %s\n", label, v, target);
    };
    row("parse the answer with nlohmann alone (ms)", parse, "");
    row("map the answer as a load does (ms)", map, "");
    // With either figure missing the ratio becomes -1, which row() shows as a dash and
    // checkTarget() skips. For example, 30 ms to map against 12 ms to parse gives 2.50, within the
    // bound of 3.
    row("map / parse", parse > 0 && map > 0 ? map / parse : -1, "target <= 3");
    checkTarget("catalogue: map / parse", parse > 0 && map > 0 ? map / parse : -1, true, 3);
    checkTarget("catalogue: keystroke (ms)", summaryValue("catalog_ms/keystroke"), false, 2);
    checkTarget("catalogue: keystroke that changes the list (ms)", summaryValue("catalog_ms/keystroke_changing"), false, 2);
    checkTarget("catalogue: first screenful (ms)", summaryValue("catalog_ms/first_screen"), false, 50);
    row("keystroke: order, search, pill, favourites, chips (ms)", summaryValue("catalog_ms/keystroke"), "target < 2");
    row("keystroke that changes the shown list (ms)", summaryValue("catalog_ms/keystroke_changing"), "target < 2");
    row("first keystroke after a new catalogue (ms)", summaryValue("catalog_ms/first_keystroke"), "");
    row("reshuffle on coming back to the tab (ms)", summaryValue("catalog_ms/reshuffle"), "");
    row("first screenful of cards, built and painted (ms)", summaryValue("catalog_ms/first_screen"), "target < 50");
    row("cards built for it", summaryValue("catalog_count/cards_built"), "");
    row("rows meeting the window", summaryValue("catalog_count/rows_visible"), "");
}

void printSubscriptionSummary() {
    static const char *const works[] = {"parse", "decode_scan"};
    std::printf("\nSubscription of 10,000 share links in Base64\n");
    std::printf("  %-34s %14s %14s\n", "", "parse", "decode + scan");
    printSummaryRow("ms per body", "subscription_ms", works, 2, " %14.1f");
    printSummaryRow("first run in the process (ms)", "subscription_first_ms", works, 2, " %14.1f");
    printSummaryRow("nodes / links found", "subscription_items", works, 2, " %14.0f");
    const double parse = summaryValue("subscription_ms/parse");
    const double scan = summaryValue("subscription_ms/decode_scan");
    // The ratio is recorded as a target only inside this test, because dividing two missing
    // figures, -1 by -1, would give 1 and count as a pass.
    if (parse > 0 && scan > 0) {
        std::printf("  parse / decode + scan: %.1fx (target <= 3x)\n", parse / scan);
        checkTarget("subscription of 10,000 links: parse / decode + scan", parse / scan, true, 3);
    }
}

void printSubscriptionImportSummary() {
    static const char *const runs[] = {"import", "refresh", "small"};
    std::printf("\nSubscription of 100,000 share links (%.1f MB) from 127.0.0.1 into the VPN tab, %.0f runs\n",
                summaryValue("import_body_mb/body"), summaryValue("import_runs/import"));
    std::printf("  %-34s %14s %14s %14s\n", "", "first import", "refresh", "100 links");
    printSummaryRow("longest UI stall, worst run (ms)", "import_stall_ms", runs, 3, " %14.1f");
    printSummaryRow("longest UI stall, median run (ms)", "import_stall_median_ms", runs, 3, " %14.1f");
    printSummaryRow("  UI thread's CPU in the worst (ms)", "import_stall_cpu_ms", runs, 3, " %14.1f");
    printSummaryRow("fetch to list shown, worst (ms)", "import_total_ms", runs, 3, " %14.1f");
    printSummaryRow("nodes held", "import_nodes", runs, 3, " %14.0f");
    printSummaryRow("server rows built", "import_rows_built", runs, 3, " %14.0f");
    static const char *const memory[] = {"nodes", "links"};
    std::printf("  %-34s %14s %14s\n", "", "nodes + list", "bare links");
    printSummaryRow("MB above the start (median)", "import_mb", memory, 2, " %14.1f");
    std::printf("  UI stall target < 16 ms on the worst run, < 10 ms on the first import's median; list shown\n"
                "  target < 1500 ms; nodes target < 150 MB\n");
    // Each kind of run gets its own target, from keys such as "import_stall_ms/refresh". The bound
    // is strict, so exactly 16 ms fails. The median and the total time are judged for the first
    // import only.
    for (const char *run : runs)
        checkTarget(std::string("subscription import, ") + run + ": worst UI stall (ms)",
                    summaryValue(std::string("import_stall_ms/") + run), false, 16);
    checkTarget("subscription import, first import: median UI stall (ms)", summaryValue("import_stall_median_ms/import"),
                false, 10);
    checkTarget("subscription import, first import: fetch to list shown (ms)", summaryValue("import_total_ms/import"), false,
                1500);
    checkTarget("subscription import: MB above the start for the nodes", summaryValue("import_mb/nodes"), false, 150);
}

void printSimilarSummary() {
    static const char *const works[] = {"find", "floor"};
    std::printf("\nSimilar providers over 2,000 providers\n");
    std::printf("  %-34s %14s %14s\n", "", "find", "price + geo");
    printSummaryRow("us per call", "similar_us", works, 2, " %14.1f");
    // The ratio has no unit, so both times may stay in microseconds: 150 for find over 100 for
    // floor is 1.50x, within the bound of 2.
    const double find = summaryValue("similar_us/find");
    const double floor = summaryValue("similar_us/floor");
    if (find > 0 && floor > 0) {
        std::printf("  find / price + geo: %.2fx (target <= 2x)\n", find / floor);
        checkTarget("similar providers: find / price + geo", find / floor, true, 2);
    }
}

void printNodeLimitsSummary() {
    // "refused" is the key of the 16 MiB column. As in the other tables, the keys follow the order
    // of the headings, not that of the title line.
    static const char *const kinds[] = {"plain", "densest", "refused"};
    std::printf("\nA node's size: the densest node the limits accept, a 16 MiB one, a plain one\n");
    std::printf("  %-34s %14s %14s %14s\n", "", "plain", "densest", "16 MiB");
    printSummaryRow("ms to read and rewrite (tunnel)", "node_ms", kinds, 3, " %14.1f");
    printSummaryRow("MB held meanwhile", "node_mb", kinds, 3, " %14.1f");
    printSummaryRow("accepted (1/0)", "node_accepted", kinds, 3, " %14.0f");
    const double densest = summaryValue("node_ms/densest");
    const double plain = summaryValue("node_ms/plain");
    std::printf("  client import of the densest node: %.1f ms\n", summaryValue("node_ms/import"));
    checkTarget("densest accepted node: read and rewritten (ms)", densest, false, 500);
    checkTarget("densest accepted node: MB held", summaryValue("node_mb/densest"), false, 100);
    checkTarget("densest accepted node: client import (ms)", summaryValue("node_ms/import"), false, 500);
    checkTarget("16 MiB node: read until refused (ms)", summaryValue("node_ms/refused"), false, 500);
    if (densest > 0 && plain > 0)
        std::printf("  densest / plain: %.0fx\n", densest / plain);
}

// A section appears only if its benchmarks left figures, so a filtered run prints just what it
// measured. The feed is tested under two prefixes because opening and scrolling store separate
// keys, and either alone is worth the table. The sections also record their targets as they print,
// so a section that is skipped adds none to the closing table.
void printSummary() {
    if (summaryHas("open_ms/") || summaryHas("ms_per_screen/"))
        printFeedSummary();
    if (summaryHas("theme_ms/"))
        printThemeSummary();
    if (summaryHas("catalog_"))
        printCatalogSummary();
    if (summaryHas("subscription_ms/"))
        printSubscriptionSummary();
    if (summaryHas("import_stall_ms/"))
        printSubscriptionImportSummary();
    if (summaryHas("similar_us/"))
        printSimilarSummary();
    if (summaryHas("node_ms/"))
        printNodeLimitsSummary();
}

// The handler that was in place before main() installed the filter; every message that is not
// dropped is passed on to it.
QtMessageHandler gQtHandler = nullptr;

// The offscreen platform says this for every new window; it would bury the results.
void quietBenchMessages(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    // Matches a part of the text, whatever the message's type or category, so only this one
    // complaint is lost.
    if (message.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    gQtHandler(type, context, message);
}

} // namespace

int main(int argc, char **argv) {
    // The platform plugin is chosen while QApplication is constructed, so the variable has to be
    // set before that. A variable that is set but empty counts as unset here.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Installed ahead of QApplication so that messages from its start-up pass through the filter
    // too.
    gQtHandler = qInstallMessageHandler(quietBenchMessages);
    QApplication app(argc, argv);
    // QApplication has already taken Qt's own options out of argv, and Initialize() takes out the
    // benchmark ones. Whatever is left is unknown to both, and the program stops with 1 before
    // measuring anything.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Must come before printTargets(): printing the sections is what hands the figures to
    // checkTarget(), and without it the list of targets would be empty and the program would
    // report success.
    printSummary();
    // A missed target makes the exit code 1, so a calling script can tell without reading the
    // table.
    return printTargets() ? 0 : 1;
}
