#pragma once

#include "app/accounts/accounts_fixture.h"
#include "app/identity/identity_test_support.h"
#include "fakes/virtual_clock.h"

#include "identity/identity_auth.h"
#include "identity/firebase_bootstrap.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/navigator.h"

#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QWidget>

#include <optional>
#include <ostream>

// Russian texts readable in failure messages.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList &texts, std::ostream *os) {
    *os << '[' << texts.join(QStringLiteral(", ")).toStdString() << ']';
}

// The fake backend as backend and identity services, and a window whose root navigator shows
// the calling page ("tariffPage"). Once signed in, the App's clock is virtual from the real time
// on (ID tokens stay fresh); pumpUntil() moves it along while events are processed.
class CheckoutScreenTest : public AccountsTest {
protected:
    void SetUp() override {
        AccountsTest::SetUp();
        window.resize(420, 760);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        nav = new Navigator;
        column->addWidget(nav);
        page = new QWidget;
        page->setObjectName(QStringLiteral("tariffPage"));
        RouteOptions first;
        first.name = QStringLiteral("tariff");
        nav->push(page, first);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Anna: a registered account with a verified e-mail.
    void signInAnna() {
        startAsGuest();
        const IdentitySession anna = runTask(
            IdentityAuth::signInWithEmailPassword(QStringLiteral("anna@example.com"), QStringLiteral("correct-horse")));
        FirebaseBootstrap::setIdentityUid(anna.uid);
        runTask(AuthStateNotifier::instance().refresh());
        useVirtualClock();
    }
    void useVirtualClock() {
        if (!clock)
            clock.emplace(QDateTime::currentMSecsSinceEpoch());
    }
    void advance(qint64 ms) {
        if (clock)
            (*clock)->advance(ms);
    }

    // Processes events until pred() holds, moving the virtual clock by stepMs for every 5 ms of
    // real time: periods of the flows pass at twice the real speed, so the backend client's
    // time-outs keep their meaning against the fake backend.
    bool pumpUntil(const std::function<bool()> &pred, std::chrono::milliseconds timeout = std::chrono::seconds(15),
                   qint64 stepMs = 10) {
        QDeadlineTimer deadline(timeout);
        QElapsedTimer real;
        real.start();
        qint64 lastStep = 0;
        while (!pred() && !deadline.hasExpired()) {
            waitForEvents();
            if (real.elapsed() - lastStep >= 5) {
                lastStep = real.elapsed();
                advance(stepMs);
            }
        }
        return pred();
    }
    // The routes of the navigator, bottom first, for failure messages.
    std::string routeNames() const {
        QStringList names;
        for (const NavRoute &r : nav->routes())
            names << r.name;
        return names.join(QStringLiteral(" > ")).toStdString();
    }
    void settle() {
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            advance(10);
        }
    }

    QString shownMessage() const {
        MessageBar *bar = MessageBar::current(&window);
        return bar && !bar->isDismissed() ? bar->text() : QString();
    }
    QString topRouteName() const { return nav->currentRoute().name; }

    std::optional<ScopedVirtualClock> clock;
    QWidget window;
    Navigator *nav = nullptr;
    QPointer<QWidget> page;
};
