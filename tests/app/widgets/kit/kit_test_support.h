/*
 * Gives navigator tests a ready fixture and a log of observer calls to compare as plain strings.
 * NavigatorFixture registers its RecordingObserver on a fresh Navigator, and each callback appends
 * one line to the log in call order. makePage and named build the widget and the options that a
 * push takes.
 */
#pragma once

#include "widgets/kit/navigation/navigator.h"

#include <QtCore/QStringList>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

// Writes every observer call as "push Page:b prev=a".
class RecordingObserver : public NavigatorObserver {
public:
    QStringList log;

    static QString kindName(RouteKind kind) {
        switch (kind) {
        case RouteKind::Page:
            return QStringLiteral("Page");
        case RouteKind::Dialog:
            return QStringLiteral("Dialog");
        case RouteKind::Sheet:
            return QStringLiteral("Sheet");
        case RouteKind::Menu:
            return QStringLiteral("Menu");
        }
        // Reached only by a value outside the four kinds, which gives an empty name.
        return {};
    }
    // A full-screen dialog route named "b" becomes "Dialog:b(fs)".
    static QString describe(const NavRoute &r) {
        return kindName(r.kind) + QLatin1Char(':') + r.name + (r.fullscreenDialog ? QStringLiteral("(fs)") : QString());
    }
    static QString prev(const NavRoute *p) { return p ? p->name : QStringLiteral("-"); }

    void didPush(const NavRoute &r, const NavRoute *p) override { log << "push " + describe(r) + " prev=" + prev(p); }
    void didPop(const NavRoute &r, const NavRoute *p) override { log << "pop " + describe(r) + " prev=" + prev(p); }
    void didRemove(const NavRoute &r, const NavRoute *p) override {
        log << "remove " + describe(r) + " prev=" + prev(p);
    }
    void didReplace(const NavRoute *n, const NavRoute *o) override {
        // Either route may be null and is then written as "-"; the old one is logged by name only,
        // without its kind.
        log << "replace " + (n ? describe(*n) : QStringLiteral("-")) + " old=" + prev(o);
    }
};

inline QLabel *makePage(const QString &name) {
    auto *page = new QLabel(name);
    page->setObjectName(name);
    return page;
}

inline RouteOptions named(const QString &name, RouteKind kind = RouteKind::Page) {
    RouteOptions o;
    o.name = name;
    o.kind = kind;
    return o;
}

// A shown top-level navigator with a first page "a" and an observer.
class NavigatorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        nav = new Navigator;
        nav->resize(400, 700);
        nav->addObserver(&observer);
        nav->push(makePage(QStringLiteral("a")), named(QStringLiteral("a")));
        nav->show();
        // The observer was added before the first push, so clearing here lets a test's log start
        // with its own calls.
        observer.log.clear();
    }
    // The navigator is deleted while the observer, a fixture member, is still alive.
    void TearDown() override { delete nav; }

    Navigator *nav = nullptr;
    RecordingObserver observer;
};
