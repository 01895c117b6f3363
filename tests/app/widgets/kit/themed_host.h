/*
 * Gives widget tests a 360 by 240 window whose theme comes from a scope held beside it, and a
 * helper that reads rendered pixels back. Construct a host, add widgets, call show, then compare
 * pixelOf with colours from palette.
 */
#pragma once

#include "theme/app_palette.h"
#include "theme/app_theme_scope.h"
#include "utils/scope_registry.h"

#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

// A window under its own theme scope (light or dark), for components to be shown in.
class ThemedHost {
public:
    explicit ThemedHost(ThemeMode mode) : scope(mode, nullptr) {
        AppThemeScope::publish(&scope, &window);
        window.resize(360, 240);
        layout = new QVBoxLayout(&window);
    }
    ~ThemedHost() { ScopeRegistry::withdraw("AppThemeScope", &window); }

    template <typename W>
    W *add(W *widget) {
        layout->addWidget(widget);
        return widget;
    }
    void show() {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    const AppPalette &palette() const { return scope.palette(); }
    static const char *name(ThemeMode mode) { return mode == ThemeMode::Dark ? "dark" : "light"; }

    // Members are destroyed in reverse order, so window and the widgets in it go first, while the
    // scope still exists.
    AppThemeScope scope;
    QWidget window;
    QVBoxLayout *layout;
};

inline QColor pixelOf(QWidget *w, QPoint at) { return w->grab().toImage().pixelColor(at); }

inline constexpr ThemeMode kBothThemes[] = {ThemeMode::Light, ThemeMode::Dark};
