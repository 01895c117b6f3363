#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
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
    // The user started the program again while it runs (with a link or without): the window
    // should come to the front. Comes before that start's link.
    void activationRequested();

protected:
    // Emits linkReceived; while nobody listens yet (start-up), keeps the link and hands it over
    // once a listener connects, so a link that arrives during the splash is not lost. A link
    // that linkRefusal() refuses is dropped with a warning.
    void deliverLink(const QUrl &link);
    void connectNotify(const QMetaMethod &signal) override;

private:
    bool hasListener() const;
    QList<QUrl> mWaiting;
};

// The longest link taken from outside (the command line or a later start), in encoded bytes.
constexpr qsizetype kMaxLinkBytes = 64 * 1024;

// Why a link from outside is refused, or none: longer than kMaxLinkBytes, holding a control
// character (NUL, a line break, DEL, C1), raw or percent-encoded, which no link of ours carries
// and which must never reach the stores, or of a scheme the application opens no page for
// (anything but thepelora, happ, v2raytun, hiddify, http, https and the quick actions' own: a
// share link, say). The
// text never quotes the link (it may hold a secret).
std::optional<QString> linkRefusal(const QUrl &link);
// The same for a link's text as it arrived, before QUrl encoded anything.
std::optional<QString> linkTextRefusal(const QString &text);

// The first command-line argument (after the program) that reads as a URL with a scheme.
std::optional<QUrl> linkFromArguments(const QStringList &arguments);
