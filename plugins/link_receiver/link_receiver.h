#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The platform's link receiver: the link that started the application, and the links that
// arrive while it runs.
class LinkReceiver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The link the application was started with, or none.
    virtual QCoro::Task<std::optional<QUrl>> initialLink() = 0;

    // The registered receiver; one that never receives a link when nothing was registered.
    static LinkReceiver &instance();
    static void setInstance(std::shared_ptr<LinkReceiver> receiver);

Q_SIGNALS:
    void linkReceived(const QUrl &link);

protected:
    // Emits linkReceived; while nobody listens yet (start-up), keeps the link and hands it over
    // once a listener connects, so a link that arrives during the splash is not lost.
    void deliverLink(const QUrl &link);
    void connectNotify(const QMetaMethod &signal) override;

private:
    bool hasListener() const;
    QList<QUrl> mWaiting;
};

// The first command-line argument (after the program) that reads as a URL with a scheme.
std::optional<QUrl> linkFromArguments(const QStringList &arguments);
