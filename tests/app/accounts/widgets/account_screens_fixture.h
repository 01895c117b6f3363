#pragma once

#include "window_clicks.h"

#include "app/accounts/accounts_fixture.h"

#include "widgets/kit/navigation/navigator.h"

#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <memory>

// A shown navigator with a first page for sheets and pages to open over, on the accounts
// fixture (fake backend, fake identity), and the helpers every sign-in widget test drives.
class AccountScreensTest : public AccountsTest {
protected:
    void SetUp() override {
        AccountsTest::SetUp();
        nav = std::make_unique<Navigator>();
        nav->resize(420, 900);
        page = new QWidget;
        RouteOptions options;
        options.name = QStringLiteral("page");
        nav->push(page, options);
        nav->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
    }

    // Inside the top route only: closed routes linger until their deferred deletion.
    template <typename T = QWidget>
    T *findInTopRoute(const char *name) const {
        QWidget *top = nav->currentRoute().widget;
        if (!top)
            return nullptr;
        if (top->objectName() == QLatin1String(name))
            return qobject_cast<T *>(top);
        return top->findChild<T *>(QString::fromLatin1(name));
    }
    static void tap(QWidget *w) {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(WindowClicks::revealAndClick(w->window(), w)) << w->objectName().toStdString() << " is under " << WindowClicks::whatCovers(w->window(), w);
    }

    std::unique_ptr<Navigator> nav;
    QWidget *page = nullptr;
};
