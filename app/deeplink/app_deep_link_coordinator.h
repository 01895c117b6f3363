#pragma once

#include <QtCore/QObject>
#include <QtCore/QUrl>

#include <qcoro/qcorotask.h>

// Takes the link that started the application and every later one from the platform's link
// receiver, and hands each first to the VPN link parser, otherwise to the catalogue handler.
class AppDeepLinkCoordinator : public QObject {
    Q_OBJECT
public:
    // Made on first use; the reset registry drops it after every test.
    static AppDeepLinkCoordinator &instance();
    // Drops the instance, as a new process would start without one (tests replace a coordinator
    // that is still starting).
    static void resetForTesting();

    // Runs once per process; never fails (a failure is logged as "AppDeepLinkCoordinator: ").
    QCoro::Task<> start();
    bool started() const { return mStarted; }

    // One link: a VPN link opens the VPN tab, anything else goes to CatalogDeepLinkHandler; a
    // link that linkRefusal() refuses goes nowhere (logged).
    static QCoro::Task<> dispatch(QUrl link);

private:
    AppDeepLinkCoordinator() = default;
    static QCoro::Task<> dispatchDetached(QUrl link);

    bool mStarted = false;
};
