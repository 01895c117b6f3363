// Switching between the light and the dark theme on a screen holding the 2,000-row feed, three
// ways: what AppThemeApplier does today (a new application style sheet: every widget is
// re-polished), a constant style sheet whose colours name palette roles with only the QPalette
// replaced, and the QPalette alone with no style sheet. Whether the card colours really follow
// is checked on a drawn card.
#include "bench_feed.h"
#include "bench_summary.h"

#include "theme/app_theme.h"
#include "widgets/kit/app_theme_applier.h"
#include "widgets/kit/lazy_list.h"

#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace pelora_bench;

namespace {

enum class ThemeSwitchWay { GlobalStyleSheet, PaletteConstantSheet, PaletteOnly };

const char *switchWayName(ThemeSwitchWay way) {
    switch (way) {
    case ThemeSwitchWay::GlobalStyleSheet:
        return "global_style_sheet";
    case ThemeSwitchWay::PaletteConstantSheet:
        return "palette_constant_sheet";
    case ThemeSwitchWay::PaletteOnly:
        return "palette_only";
    }
    return "?";
}

// The theme's style sheet with its colours replaced by the palette roles that carry them, so
// that one sheet serves both themes.
QString paletteReferencingSheet() {
    const AppPalette &p = AppPalette::light();
    QString sheet = AppTheme::buildStyleSheet(p);
    const std::pair<QColor, const char *> roles[] = {
        {p.background, "window"}, {p.surface, "base"},      {p.surfaceMuted, "alternate-base"},
        {p.border, "mid"},        {p.divider, "midlight"},  {p.textPrimary, "text"},
        {p.accent, "highlight"},  {p.accentStrong, "link-visited"},
    };
    for (const auto &[colour, role] : roles)
        sheet.replace(colour.name(QColor::HexRgb), QStringLiteral("palette(%1)").arg(QLatin1String(role)),
                      Qt::CaseInsensitive);
    return sheet;
}

void BM_ThemeSwitch(benchmark::State &state, ThemeSwitchWay way, FeedVariant variant) {
    const AppThemeData light = AppTheme::light();
    const AppThemeData dark = AppTheme::dark();
    switch (way) {
    case ThemeSwitchWay::GlobalStyleSheet:
        AppThemeApplier::apply(light);
        break;
    case ThemeSwitchWay::PaletteConstantSheet:
        qApp->setStyleSheet(paletteReferencingSheet());
        QApplication::setPalette(light.qpalette);
        break;
    case ThemeSwitchWay::PaletteOnly:
        qApp->setStyleSheet(QString());
        QApplication::setPalette(light.qpalette);
        break;
    }
    auto model = makeFeedModel(2000);
    FeedScreen screen = buildFeedScreen(variant, model.get());
    showAndPaint(screen.window.get());

    bool isDark = false;
    double seconds = 0;
    for (auto _ : state) {
        isDark = !isDark;
        const AppThemeData &theme = isDark ? dark : light;
        const auto start = std::chrono::steady_clock::now();
        if (way == ThemeSwitchWay::GlobalStyleSheet)
            AppThemeApplier::apply(theme);
        else
            QApplication::setPalette(theme.qpalette);
        QApplication::processEvents();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const AppThemeData &now = isDark ? dark : light;
    QWidget *card = screen.list ? screen.list->rowWidget(0) : screen.firstCard;
    double follows = -1;
    if (card)
        follows = card->grab().toImage().pixelColor(4, card->height() / 2) == now.palette.surface ? 1 : 0;

    const std::string key = std::string(switchWayName(way)) + "/" + feedVariantName(variant);
    const double ms = seconds * 1000 / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["switch_ms"] = ms;
    state.counters["qwidgets"] = qwidgetCount();
    state.counters["card_colour_follows"] = follows;
    benchSummary()["theme_ms/" + key] = ms;
    benchSummary()["theme_qwidgets/" + key] = qwidgetCount();
    benchSummary()["theme_follows/" + key] = follows;
    dispose(screen);
    AppThemeApplier::apply(light);
}

} // namespace

BENCHMARK_CAPTURE(BM_ThemeSwitch, global_style_sheet/lazy, ThemeSwitchWay::GlobalStyleSheet, FeedVariant::Lazy)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ThemeSwitch, palette_constant_sheet/lazy, ThemeSwitchWay::PaletteConstantSheet, FeedVariant::Lazy)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ThemeSwitch, palette_only/lazy, ThemeSwitchWay::PaletteOnly, FeedVariant::Lazy)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ThemeSwitch, global_style_sheet/eager, ThemeSwitchWay::GlobalStyleSheet, FeedVariant::Eager)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_ThemeSwitch, palette_constant_sheet/eager, ThemeSwitchWay::PaletteConstantSheet, FeedVariant::Eager)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
