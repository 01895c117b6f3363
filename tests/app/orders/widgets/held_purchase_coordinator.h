#pragma once

#include "catalog/catalog_models.h"
#include "orders/screens/purchase_coordinator.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorosignal.h>

#include <memory>
#include <stdexcept>

// A checkout the test finishes by hand: every call is recorded and waits until finish() or
// fail() ends the oldest waiting one. It keeps no single-flight rule of its own, so a page that
// starts two purchases shows up as two calls.
class HeldPurchaseCoordinator : public QObject, public PurchaseCoordinator {
    Q_OBJECT
public:
    struct Call {
        QPointer<QWidget> context;
        CatalogProvider provider;
        CatalogTariff tariff;
    };

    static std::shared_ptr<HeldPurchaseCoordinator> install() {
        auto flow = std::make_shared<HeldPurchaseCoordinator>();
        PurchaseCoordinator::setInstance(flow);
        return flow;
    }

    QCoro::Task<> purchase(QWidget *context, CatalogProvider provider, CatalogTariff tariff) override {
        calls << Call{context, std::move(provider), std::move(tariff)};
        const quint64 ticket = mNextTicket++;
        ++mWaiting;
        for (;;) {
            const auto [endedTicket, failure] = co_await qCoro(this, &HeldPurchaseCoordinator::ended);
            if (endedTicket != ticket)
                continue;
            if (!failure.isEmpty())
                throw std::runtime_error(failure.toStdString());
            co_return;
        }
    }

    // Ends the oldest waiting call normally; false when none waits.
    bool finish() { return end(QString()); }
    // Ends the oldest waiting call with an error of that text.
    bool fail(const QString &what) { return end(what); }
    int waiting() const { return mWaiting; }

    QList<Call> calls;

Q_SIGNALS:
    void ended(quint64 ticket, QString failure);

private:
    bool end(const QString &failure) {
        if (mWaiting == 0)
            return false;
        --mWaiting;
        Q_EMIT ended(mNextEnd++, failure);
        return true;
    }

    quint64 mNextTicket = 0;
    quint64 mNextEnd = 0;
    int mWaiting = 0;
};
