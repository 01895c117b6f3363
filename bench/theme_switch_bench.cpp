// Switching between the light and the dark theme on a screen holding the 2,000-row feed, as the
// App does it: the AppThemeScope published over the screen changes mode and AppThemeApplier,
// following it, puts the theme's palette on the application. For comparison, the scope's mode
// and the QPalette alone, without the applier. Whether the card colours really follow is checked
// on a drawn card.
#include "bench_feed.h"
#include "bench_summary.h"

#include "system_appearance/system_appearance.h"
#include "theme/app_theme.h"
#include "theme/app_theme_scope.h"
#include "widgets/kit/style/app_theme_applier.h"
#include "widgets/kit/lists/lazy_list.h"

#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace pelora_bench;

namespace {

enum class ThemeSwitchWay { Applier, PaletteOnly };

// The applier asks the desktop what "system" means; the benchmark's desktop states nothing.
class NoPreferenceAppearance : public SystemAppearance {
public:
    std::optional<bool> prefersDark() const override { return std::nullopt; }
};

const char *switchWayName(ThemeSwitchWay way) {
    switch (way) {
    case ThemeSwitchWay::Applier:
        return "applier";
    case ThemeSwitchWay::PaletteOnly:
        return "palette_only";
    }
    return "?";
}

void BM_ThemeSwitch(benchmark::State &state, ThemeSwitchWay way, FeedVariant variant) {
    const AppThemeData light = AppTheme::light();
    const AppThemeData dark = AppTheme::dark();
    SystemAppearance::setInstance(std::make_shared<NoPreferenceAppearance>());
    AppThemeApplier::apply(light);
    auto model = makeFeedModel(2000);
    FeedScreen screen = buildFeedScreen(variant, model.get());
    auto *scope = new AppThemeScope(ThemeMode::Light, nullptr, screen.window.get());
    AppThemeScope::publish(scope, screen.window.get());
    if (way == ThemeSwitchWay::Applier)
        AppThemeApplier::follow(scope);
    showAndPaint(screen.window.get());

    bool isDark = false;
    const auto switchTheme = [&] {
        isDark = !isDark;
        scope->themeMode().setValue(isDark ? ThemeMode::Dark : ThemeMode::Light);
        if (way == ThemeSwitchWay::PaletteOnly)
            QApplication::setPalette((isDark ? dark : light).qpalette);
        QApplication::processEvents();
    };
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        switchTheme();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The check is made in the dark theme: after an even number of switches the card would
    // show the light surface it started with even if it followed nothing.
    if (!isDark)
        switchTheme();
    QWidget *card = screen.list ? screen.list->rowWidget(0) : screen.firstCard;
    double follows = -1;
    if (card)
        follows = card->grab().toImage().pixelColor(4, card->height() / 2) == dark.palette.surface ? 1 : 0;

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
    SystemAppearance::setInstance(nullptr);
}

} // namespace

BENCHMARK_CAPTURE(BM_ThemeSwitch, applier/lazy, ThemeSwitchWay::Applier, FeedVariant::Lazy)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ThemeSwitch, palette_only/lazy, ThemeSwitchWay::PaletteOnly, FeedVariant::Lazy)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ThemeSwitch, applier/eager, ThemeSwitchWay::Applier, FeedVariant::Eager)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
