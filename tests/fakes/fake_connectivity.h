#pragma once

#include "connectivity/connectivity.h"

#include <QtCore/QString>

// Connectivity for tests: a preset current report, later reports sent by hand. The current
// read can be held until release(), or fail.
class FakeConnectivity : public Connectivity {
    Q_OBJECT
public:
    QCoro::Task<QStringList> checkConnectivity() override;

    void report(const QStringList &kinds) { Q_EMIT connectivityChanged(kinds); }
    void release() { mHeld = false; Q_EMIT released(); }

    QStringList current{QStringLiteral("wifi")};
    QString failCheck; // when set, checkConnectivity() throws with this message
    bool holdCheck = false;
    int checkCalls = 0;

Q_SIGNALS:
    void released();

private:
    bool mHeld = false;
};
