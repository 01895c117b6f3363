#include "fakes/test_fakes.h"
#include "kill_harness.h"
#include "reset_registry.h"
#include "startup/app_wiring.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#ifdef PELORA_TEST_WIDGETS
#include "accounts/screens/account_gate.h"
#include "accounts/screens/auth_gate_sheet.h"

#include <QtWidgets/QApplication>
using TestApplication = QApplication;
#else
#include <QtGui/QGuiApplication>
using TestApplication = QGuiApplication;
#endif

#include <gtest/gtest.h>

namespace {

// Every test starts on fresh fakes and leaves every singleton and service slot as it found
// them, so no fixture needs its own list of what to reset.
class ResetListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override { registerTestFakes(); }
    void OnTestEnd(const ::testing::TestInfo &) override {
        // Work a finished test posted (queued calls, then deleteLater) runs before the reset.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetRegistry::resetAll();
    }
};

QtMessageHandler previousHandler = nullptr;

// A painter Qt refuses (a second one on a busy device, a call on an inactive one) leaves part of
// a screen unpainted without any other sign: it fails the test that caused it.
void failOnPainterWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QPainter::")))
        ADD_FAILURE() << "Qt: " << qPrintable(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

// The App's edges, as its start wires them (app/startup): the services' product defaults and, in
// programs with widgets, the account gates' sheets. The checkout, the browser wait and the
// recovery screen are left to the tests that install them. The wiring outlives the reset
// registry (it only stores factories); the slots it fills are emptied after every test.
void wireTheApp() {
    wireAppServices();
#ifdef PELORA_TEST_WIDGETS
    AccountGatePresenter::provideDefault([] { return std::make_shared<AuthSheetsPresenter>(); });
#endif
}

} // namespace

// Every test program runs offscreen, with XDG folders in a temporary directory so that no
// test reads or writes the user's real data.
int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // A child of the kill harness works in its parent's folders.
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        if (KillHarness::isChild())
            break;
        const QString dir = home.path() + QLatin1Char('/') + QString::fromLatin1(name).toLower();
        QDir().mkpath(dir);
        qputenv(name, dir.toUtf8());
    }
    // No test talks to the user's session bus (keyring, notifications).
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path().toUtf8() + "/no-session-bus");
#ifdef PELORA_TEST_WIDGETS
    // Qt WebEngine, for the programs that show web pages: Chromium refuses its sandbox when run
    // as root (CI containers), and the offscreen platform has no GPU. The pages tests load come
    // from the fake backend on 127.0.0.1. As in the product, the engine starts after the
    // application (no Qt::AA_ShareOpenGLContexts here).
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
#endif
    previousHandler = qInstallMessageHandler(failOnPainterWarnings);
    TestApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ThePelora"));
    wireTheApp();
    if (KillHarness::isChild()) {
        registerTestFakes();
        return KillHarness::runChildIfAsked().value_or(1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetListener);
    return RUN_ALL_TESTS();
}
