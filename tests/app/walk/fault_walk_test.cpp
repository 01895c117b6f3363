// The monkey on bad days: the same seeded random steps through the whole App (monkey.h), while
// between steps the walk switches the backend among answering, slow answers, 5xx of several
// shapes, truncated and wrong-typed bodies, a captive portal's page, hanging, closing and
// refusing, hanging after the backend took the request (for everything, or only the catalogue,
// the account's data or the sign-in service, whose own JSON error object is among the shapes),
// and the data folder among writable, nearly full (one to three pages left), full and read-only,
// and now and then restarts the App in the same folders. The data folder is a small tmpfs of the
// walk's own, in a mount namespace of its own (root; CI has it), filled to the last byte or to
// the last pages, or remounted read-only.
//
// Its checks, besides the monkey's (no crash, sanitizer report, qFatal, uncaught exception or
// hang):
//   - every visible text (labels, buttons, fields' hints, the message bar, painted labels and
//     pills, accessible names) is Russian: no Latin word outside the allow-list (brands,
//     protocols, the fixtures' provider names, what the walk itself typed; URLs and e-mail
//     addresses aside) and no raw marker (braces, markup, "код 503", Qt's own network texts);
//   - the preferences file is never cut: after every step whose writes the store says are on
//     disk, the file holds every value the App holds, and around every restart it is whole
//     (each line complete, not emptied);
//   - at each segment's end, after a restart with a healthy backend and a writable folder, what
//     the walk saw saved is there, by value: the sign-in, favourites, imported subscriptions
//     (with the nodes typed into them) and the settings' values. "Saw saved" is what was there
//     with a writable folder, less what a step itself took away (a sign-out, a removed
//     favourite); a restart or a fault takes nothing away legitimately;
//   - nothing the backend holds is doubled: no support or report message or review the user
//     wrote is stored twice.
// Every fault switch is a line of the step list; a failure prints the seed and the last steps.
//
// By hand (any length; the sanitised build finds more):
//   QT_QPA_PLATFORM=offscreen build-asan/tests/app/walk/fault_walk_tests --minutes 20 --seed 1234
// PELORA_MONKEY_MINUTES, PELORA_MONKEY_SEED and PELORA_MONKEY_TRACE=1 work as for the monkey.
// Without a seed it takes a random one (printed first); without minutes it runs 20 s.

#include "app/walk/monkey.h"
#include "app/walk/walk_app.h"

#include "catalog/catalog_controller.h"
#include "catalog/favorites_store.h"
#include "identity/identity_auth.h"
#include "preferences/preferences_store.h"
#include "vpn/subscriptions/vpn_subscriptions_store.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/text/kit_text.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QTextDocument>
#include <QtGui/QTextDocumentFragment>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Taken before main, while the process has one thread: every thread started later shares the
// namespace, and the walk's mounts stay out of the machine's.
const int gNamespaceError = [] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return errno;
    return 0;
}();

constexpr int kFaultSegmentSteps = 120;
constexpr int kRunWidths[] = {500, 750, 1100};
constexpr qint64 kDiskBytes = 16 * 1024 * 1024;

// The data folder: a tmpfs of kDiskBytes, writable, nearly full (a file takes all but a few
// pages), full (a file takes every free byte) or remounted read-only.
class DataDisk {
public:
    enum class Mode { Writable, NearlyFull, Full, ReadOnly };

    ~DataDisk() {
        if (mMounted)
            ::umount2(mDir.path().toLocal8Bit().constData(), MNT_DETACH);
    }

    // Empty when mounted, else why not.
    QString mount() {
        if (gNamespaceError != 0)
            return QStringLiteral("no mount namespace of its own: %1").arg(QString::fromLocal8Bit(std::strerror(gNamespaceError)));
        const QByteArray options = "size=" + QByteArray::number(kDiskBytes) + ",mode=0755";
        if (::mount("fault-walk", root().toLocal8Bit().constData(), "tmpfs", 0, options.constData()) != 0)
            return QStringLiteral("mount tmpfs: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        mMounted = true;
        return QString();
    }

    QString root() const { return mDir.path(); }
    Mode mode() const { return mMode; }

    // Empty when done, else why not (read-only is refused while a file is open for writing).
    // freePages: what a nearly full disk leaves.
    QString set(Mode mode, int freePages = 1) {
        if (mode == mMode && (mode != Mode::NearlyFull || freePages == mFreePages))
            return QString();
        const QByteArray path = root().toLocal8Bit();
        if (mMode == Mode::ReadOnly && ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT, nullptr) != 0)
            return QStringLiteral("remount rw: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        QFile::remove(fillerPath());
        mMode = Mode::Writable;
        if (mode == Mode::Full || mode == Mode::NearlyFull) {
            const int fd = ::open(fillerPath().toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            static const QByteArray block(64 * 1024, 'x');
            while (fd >= 0 && ::write(fd, block.constData(), size_t(block.size())) > 0) {
            }
            // Then the last bytes, one at a time.
            while (fd >= 0 && ::write(fd, block.constData(), 1) == 1) {
            }
            // tmpfs takes whole pages: a filler shorter by n pages gives exactly n back.
            const off_t size = fd >= 0 ? ::lseek(fd, 0, SEEK_END) : 0;
            if (mode == Mode::NearlyFull && fd >= 0
                && ::ftruncate(fd, std::max<off_t>(0, (size / kPage - freePages) * kPage)) != 0) {
                ::close(fd);
                return QStringLiteral("truncate the filler: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            }
            if (fd >= 0)
                ::close(fd);
            mMode = mode;
            mFreePages = freePages;
        } else if (mode == Mode::ReadOnly) {
            if (::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                return QStringLiteral("remount ro: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            mMode = Mode::ReadOnly;
        }
        return QString();
    }

    static QString name(Mode mode) {
        switch (mode) {
        case Mode::Writable: return QStringLiteral("writable");
        case Mode::NearlyFull: return QStringLiteral("nearly full");
        case Mode::Full: return QStringLiteral("full");
        case Mode::ReadOnly: return QStringLiteral("read-only");
        }
        return QString();
    }

private:
    QString fillerPath() const { return root() + QStringLiteral("/filler"); }

    static constexpr off_t kPage = 4096;

    QTemporaryDir mDir;
    bool mMounted = false;
    Mode mMode = Mode::Writable;
    int mFreePages = 0;
};

// What the backend does now: a fixed answer (or a closed port) for every request under a scope.
struct BackendFault {
    QString name;
    std::function<FakeResponse()> answer; // null: healthy; refusing is handled apart
    bool refuse = false;
};

const QList<BackendFault> &backendFaults() {
    static const QList<BackendFault> faults = {
        {QStringLiteral("answering"), nullptr},
        {QStringLiteral("slow (4 s)"), [] { return FakeResponse::empty(200).withDelay(4000).afterRoute(); }},
        {QStringLiteral("500 JSON"), [] { return FakeResponse::json({{"error", "internal"}, {"code", 500}}, 500); }},
        // The identity service's own error object.
        {QStringLiteral("500 identity error object"),
         [] {
             return FakeResponse::json(
                 {{"error", {{"code", 500}, {"message", "Internal error encountered."}, {"status", "INTERNAL"}}}}, 500);
         }},
        {QStringLiteral("502 gateway page"),
         [] {
             return FakeResponse::text(QStringLiteral("<html><head><title>502 Bad Gateway</title></head><body><center><h1>502 Bad Gateway</h1></center><hr><center>nginx</center></body></html>"),
                                       502, "text/html");
         }},
        {QStringLiteral("503 empty"), [] { return FakeResponse::empty(503); }},
        {QStringLiteral("504 text"), [] { return FakeResponse::text(QStringLiteral("upstream request timeout"), 504); }},
        {QStringLiteral("truncated JSON"), [] { return FakeResponse::bytes(R"({"items": [{"id": "a1", "name": "Fa)", 200, "application/json"); }},
        {QStringLiteral("body shorter than announced"),
         [] { return FakeResponse::bytes(R"({"items": [{"id")", 200, "application/json").withAnnouncedLength(4096); }},
        {QStringLiteral("wrong type []"), [] { return FakeResponse::json(FakeJson::array()); }},
        {QStringLiteral("wrong type {\"data\": 5}"), [] { return FakeResponse::json({{"data", 5}, {"items", "none"}, {"id", 7}}); }},
        {QStringLiteral("captive portal page"),
         [] {
             return FakeResponse::text(QStringLiteral("<!DOCTYPE html><html><head><title>Wi-Fi Login</title></head><body><form action=\"/login\">Accept terms to continue</form></body></html>"),
                                       200, "text/html; charset=utf-8");
         }},
        {QStringLiteral("hanging"), [] { return FakeResponse::silence(); }},
        // The backend did the work (a message or a review is stored), the answer never comes.
        {QStringLiteral("hanging after the backend took it"), [] { return FakeResponse::silence().afterRoute(); }},
        {QStringLiteral("closing"), [] { return FakeResponse::closeConnection(); }},
        {QStringLiteral("refusing"), nullptr, true},
    };
    return faults;
}

// Where a fault applies: all requests or those of one area.
const QStringList kFaultScopes = {QStringLiteral("*"), QStringLiteral("/api/v1/*"), QStringLiteral("/api/v1/catalog*"),
                                  QStringLiteral("/api/v1/me/*"), QStringLiteral("/v1/*")};

// What the walk saw saved: one entry per thing ("session", "favourite:<id>", "import:<url>",
// "import nodes:<url>=<digest>", "setting:<key>=<value>").
using Saved = QSet<QString>;

// A value as the walk records it: long ones (a subscription's nodes) by digest.
QString recordedValue(const QVariant &value) {
    const QString text = value.typeId() == QMetaType::QStringList ? value.toStringList().join(QChar(0x1f)) : value.toString();
    if (text.size() <= 48)
        return text;
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().left(16))
           + QStringLiteral(" (%1 chars)").arg(text.size());
}

// What is wrong with the preferences file's shape, empty when nothing: a cut leaves a line
// without its end, an emptied file no section.
QString preferencesFileFault(const QString &path, bool heldKeys) {
    QFile file(path);
    if (!file.exists())
        return heldKeys ? QStringLiteral("gone") : QString();
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return heldKeys ? QStringLiteral("emptied (0 bytes)") : QString();
    if (!bytes.endsWith('\n'))
        return QStringLiteral("cut at %1 bytes (the last line has no end)").arg(bytes.size());
    for (const QByteArray &line : bytes.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith('[') && !trimmed.startsWith(';') && !trimmed.contains('='))
            return QStringLiteral("a line with no value: \"%1\"").arg(QString::fromUtf8(trimmed.left(60)));
    }
    return QString();
}

// The values of the preferences file as a new start reads them.
QHash<QString, QString> preferencesFileValues(const QString &path) {
    QHash<QString, QString> values;
    const QSettingsPreferencesStore file(path);
    const QSettings keys(path, QSettings::IniFormat);
    for (const QString &key : keys.allKeys())
        values.insert(key, recordedValue(file.value(key)));
    return values;
}

// What the backend holds twice: support and report messages and reviews the user wrote, keyed by their
// text (a picture by its address), among those stored since known was taken. A text the walk
// typed n times may be there n times.
QStringList backendDoubles(FakeBackend &backend, const QSet<QString> &known, const QStringList &typed) {
    QHash<QString, int> counts;
    const auto count = [&](const nlohmann::ordered_json &item, const QString &what) {
        if (!item.is_object() || !item.contains("id") || !item["id"].is_string())
            return;
        const QString id = QString::fromStdString(item["id"].get<std::string>());
        if (known.contains(id))
            return;
        QString text;
        for (const char *field : {"text", "comment", "imageUrl"})
            if (item.contains(field) && item[field].is_string())
                text += QString::fromStdString(item[field].get<std::string>()) + QLatin1Char(' ');
        if (!text.trimmed().isEmpty())
            counts[what + QStringLiteral(" \"") + text.trimmed() + QLatin1Char('"')] += 1;
    };
    const nlohmann::ordered_json &accounts = backend.data(QStringLiteral("support/accounts"));
    if (accounts.is_object())
        for (const auto &[account, entry] : accounts.items())
            if (entry.is_object() && entry.contains("tickets") && entry["tickets"].is_array())
                for (const auto &ticket : entry["tickets"])
                    if (ticket.is_object() && ticket.contains("messages") && ticket["messages"].is_array())
                        for (const auto &message : ticket["messages"])
                            if (message.is_object() && message.value("fromUser", false))
                                count(message, QStringLiteral("support message in ") + QString::fromStdString(ticket.value("ticketId", std::string())));
    const nlohmann::ordered_json &reports = backend.data(QStringLiteral("reports/reports"));
    if (reports.is_object())
        for (const auto &[account, entry] : reports.items())
            if (entry.is_object() && entry.contains("messages") && entry["messages"].is_array())
                for (const auto &message : entry["messages"])
                    if (message.is_object() && message.value("fromUser", false))
                        count(message, QStringLiteral("report message of ") + QString::fromStdString(account));
    const nlohmann::ordered_json &reviews = backend.data(QStringLiteral("reviews/reviews"));
    if (reviews.is_object())
        for (const auto &[provider, list] : reviews.items())
            if (list.is_array())
                for (const auto &review : list)
                    count(review, QStringLiteral("review of ") + QString::fromStdString(provider));
    QStringList doubles;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const qsizetype quote = it.key().indexOf(QLatin1Char('"'));
        const QString text = it.key().mid(quote + 1).chopped(1);
        if (it.value() >= 2 && it.value() > typed.count(text))
            doubles << QStringLiteral("%1 (%2 times)").arg(it.key()).arg(it.value());
    }
    doubles.sort();
    return doubles;
}

// The ids of what the backend holds now (messages, reviews), so that only new ones are counted.
QSet<QString> backendItemIds(FakeBackend &backend) {
    QSet<QString> ids;
    std::function<void(const nlohmann::ordered_json &)> walk = [&](const nlohmann::ordered_json &value) {
        if (value.is_object()) {
            if (value.contains("id") && value["id"].is_string())
                ids.insert(QString::fromStdString(value["id"].get<std::string>()));
            for (const auto &item : value)
                walk(item);
        } else if (value.is_array()) {
            for (const auto &item : value)
                walk(item);
        }
    };
    walk(backend.data(QStringLiteral("support/accounts")));
    walk(backend.data(QStringLiteral("reports/reports")));
    walk(backend.data(QStringLiteral("reviews/reviews")));
    return ids;
}

// Words that are legitimately Latin in a Russian interface: brands, protocols, formats and units.
const QSet<QString> &allowedWords() {
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char *w : {"ThePelora", "Pelora", "VPN", "VLESS", "VMess", "Trojan", "Shadowsocks", "Hysteria", "Hysteria2",
                              "WireGuard", "REALITY", "Reality", "TLS", "XTLS", "TCP", "UDP", "gRPC", "WebSocket", "WS", "QUIC", "SOCKS",
                              "SOCKS5", "DNS", "IP", "IPv4", "IPv6", "Xray", "Happ", "Google", "Apple", "Telegram", "Email", "email",
                              "E-mail", "e-mail", "ID", "QR", "LTE", "URL", "ms", "Mbps", "MB", "GB", "KB", "Wi", "Fi", "iOS", "Android",
                              "Linux", "Windows", "macOS", "App", "Store", "Play", "Firebase", "Premium", "PRO", "Pro", "FAQ",
                              "Visa", "Mastercard", "USDT", "TON", "BTC", "ETH", "SBP", "Lite", "Plus", "Max", "Basic", "JSON", "TV",
                              "Elite", "push", "The", "Secret", "Service", "Keyring", "KWallet", "GNOME", "Debian", "EULA",
                              "OAuth", "CAP", "NET", "ADMIN", "sudo", "apt", "install", "modprobe", "tun", "tunvale", "v2ray",
                              "xray", "vless", "vmess", "trojan", "ss", "socks", "hysteria2", "wireguard", "happ", "geo",
                              // client applications the wizard and the import name
                              "Hiddify", "hiddify", "v2rayNG", "v2raytun", "V2RayTun", "Streisand", "NekoBox",
                              // the stores' own names of the legal documents ("Data safety", Apple's "Terms of Use")
                              "Data", "Safety", "safety", "Terms", "of", "Use",
                              // the top-level domains a routing profile names ("ru/su сайты напрямую")
                              "ru", "su"})
            set.insert(QString::fromLatin1(w));
        return set;
    }();
    return words;
}

// Every word of what the fixtures' providers and users wrote ("Kill Switch", a node "Amsterdam").
QSet<QString> fixtureWords(const QString &fixturesDir) {
    QSet<QString> words;
    const QRegularExpression latin(QStringLiteral("[A-Za-z][A-Za-z0-9]*"));
    std::function<void(const nlohmann::ordered_json &, const std::string &)> walk =
        [&](const nlohmann::ordered_json &value, const std::string &key) {
            if (value.is_object()) {
                for (auto it = value.begin(); it != value.end(); ++it)
                    walk(it.value(), it.key());
            } else if (value.is_array()) {
                for (const auto &item : value)
                    walk(item, key);
            } else if (value.is_string()) {
                // Texts a provider or a user wrote (features, comments, node names in a subscription).
                static const QSet<QString> named = {
                    QStringLiteral("name"),     QStringLiteral("title"),       QStringLiteral("displayName"),
                    QStringLiteral("features"), QStringLiteral("description"), QStringLiteral("pros"),
                    QStringLiteral("comment"),  QStringLiteral("included"),    QStringLiteral("text"),
                    QStringLiteral("badge"),    QStringLiteral("badges"),      QStringLiteral("body")};
                if (!named.contains(QString::fromStdString(key)))
                    return;
                auto it = latin.globalMatch(QString::fromStdString(value.get<std::string>()));
                while (it.hasNext())
                    words.insert(it.next().captured());
            }
        };
    for (const QString &folder : {QStringLiteral("catalog"), QStringLiteral("vpn"), QStringLiteral("orders"), QStringLiteral("reviews"),
                                  QStringLiteral("support"), QStringLiteral("identity")}) {
        const QDir dir(fixturesDir + QLatin1Char('/') + folder);
        for (const QString &file : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
            QFile f(dir.filePath(file));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const auto doc = nlohmann::ordered_json::parse(f.readAll().toStdString(), nullptr, false);
            if (!doc.is_discarded())
                walk(doc, std::string());
        }
    }
    return words;
}

// The ids of the fixtures' providers. Where the catalogue the user has does not know a provider,
// the App names it by its id (a ticket, a chat header): that is no fault of the text.
QStringList fixtureProviderIds(const QString &fixturesDir) {
    QStringList ids;
    QFile f(fixturesDir + QStringLiteral("/catalog/catalog.json"));
    if (!f.open(QIODevice::ReadOnly))
        return ids;
    const auto doc = nlohmann::ordered_json::parse(f.readAll().toStdString(), nullptr, false);
    if (doc.is_object() && doc.contains("providers") && doc["providers"].is_array())
        for (const auto &entry : doc["providers"])
            if (entry.is_object() && entry.contains("id") && entry["id"].is_string())
                ids << QString::fromStdString(entry["id"].get<std::string>());
    return ids;
}

// What is wrong with a text a user reads: a raw marker or a Latin word outside the allow-list;
// empty when nothing. Words are judged whole, as shown. What the walk typed is the user's own:
// a marker or a word that lies wholly inside an echo of it is no fault, but a word around a typed
// piece is still the App's ("bf" typed once leaves "Obfuscation" one word).
QString textFault(const QString &shown, const QSet<QString> &allowed, const QStringList &typed) {
    static const QRegularExpression raw(
        QStringLiteral(R"([{}<>]|код\s*\d{3}|Bad state|Соединение закрыто|Соединение отклонено|Узел не найден|Операция отменена|Время ожидания)"));
    // URLs, e-mail addresses and host names are allowed as they are.
    static const QRegularExpression quoted(
        QStringLiteral(R"([a-z][a-z0-9+.-]*://\S+|\S+@\S+|\b[\w-]+(?:\.[\w-]+)+(?::\d+)?(?:/\S*)?)"));
    static const QRegularExpression word(QStringLiteral(R"([\p{L}\p{M}\p{N}_-]+)"));
    static const QRegularExpression latinRun(QStringLiteral("[A-Za-z][A-Za-z_]*"));
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    constexpr QChar kEllipsis(0x2026);
    QString text = shown;
    text.replace(QChar(0x2011), QLatin1Char('-')); // "Wi‑Fi" with a non-breaking hyphen

    // Which characters are the user's own (every place a typed text of two or more characters
    // shows), and which are that or a link.
    QList<bool> typedHere(text.size(), false);
    for (const QString &t : typed) {
        if (t.size() < 2)
            continue;
        for (qsizetype at = text.indexOf(t); at >= 0; at = text.indexOf(t, at + 1))
            std::fill(typedHere.begin() + at, typedHere.begin() + at + t.size(), true);
    }
    QList<bool> setAside = typedHere;
    for (auto it = quoted.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        std::fill(setAside.begin() + m.capturedStart(), setAside.begin() + m.capturedEnd(), true);
    }
    const auto within = [](const QList<bool> &marks, qsizetype from, qsizetype to) {
        return std::all_of(marks.cbegin() + from, marks.cbegin() + to, [](bool b) { return b; });
    };

    for (auto it = raw.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        if (!within(typedHere, m.capturedStart(), m.capturedEnd()))
            return QStringLiteral("raw \"%1\"").arg(m.captured());
    }
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const QString whole = m.captured();
        // With a digit it is an identifier ("ord-1002", "v2").
        if (within(setAside, m.capturedStart(), m.capturedEnd()) || whole.contains(digit))
            continue;
        // "VPN-клиент" is "VPN"; "Ошибкаfoo" is "foo".
        for (auto runs = latinRun.globalMatch(whole); runs.hasNext();) {
            const auto run = runs.next();
            const QString latin = run.captured();
            if (latin.size() < 2 || allowed.contains(latin))
                continue;
            // A typed text the screen shows cut ("qwertyu…").
            if (std::any_of(typed.cbegin(), typed.cend(), [&latin](const QString &t) { return t.contains(latin); }))
                continue;
            // An allowed word an elided line cut ("The Pe…", "…lora").
            const bool cutAtEnd = run.capturedEnd() == whole.size() && m.capturedEnd() < text.size() && text[m.capturedEnd()] == kEllipsis;
            const bool cutAtStart = run.capturedStart() == 0 && m.capturedStart() > 0 && text[m.capturedStart() - 1] == kEllipsis;
            if ((cutAtEnd || cutAtStart) && std::any_of(allowed.cbegin(), allowed.cend(), [&](const QString &w) {
                    return (cutAtEnd && w.startsWith(latin)) || (cutAtStart && w.endsWith(latin));
                }))
                continue;
            return QStringLiteral("Latin \"%1\"").arg(latin);
        }
    }
    return QString();
}

struct ShownText {
    QString where;
    QString text;
    const QWidget *widget = nullptr; // none for the message bar
};

// The texts a user reads in the window now.
QList<ShownText> visibleTexts(QWidget *window) {
    QList<ShownText> texts;
    const auto add = [&](const QWidget *w, const QString &text) {
        if (!text.trimmed().isEmpty())
            texts.append({QString::fromLatin1(w->metaObject()->className()) +
                              (w->objectName().isEmpty() ? QString() : QLatin1Char(' ') + w->objectName()),
                          text, w});
    };
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible() || w->visibleRegion().isEmpty())
            continue;
        if (const auto *label = qobject_cast<QLabel *>(w)) {
            const bool rich = label->textFormat() == Qt::RichText ||
                              (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            add(w, rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text());
        } else if (const auto *button = qobject_cast<QAbstractButton *>(w)) {
            add(w, button->text());
        } else if (const auto *line = qobject_cast<QLineEdit *>(w)) {
            add(w, line->text().isEmpty() ? line->placeholderText() : QString());
        } else if (const auto *elided = qobject_cast<KitElidedLabel *>(w)) {
            add(w, elided->text());
        } else if (const auto *pill = qobject_cast<KitPill *>(w)) {
            add(w, pill->text());
        }
        add(w, w->accessibleName());
    }
    return texts;
}

class FaultWalk {
public:
    FaultWalk(FakeBackend &backend, DataDisk &disk, unsigned long long seed)
        : mBackend(backend), mDisk(disk), mWalker(backend, seed, 0),
          mAllowed(allowedWords() + fixtureWords(backend.fixturesDir())),
          mProviderIds(fixtureProviderIds(backend.fixturesDir())) {}

    int steps() const { return mWalker.steps(); }

    void runSegment(int segment, const std::function<bool()> &timeUp) {
        heal();
        TempXdg xdg(mDisk.root());
        WalkApp app(mBackend);
        mApp = &app;
        mWalker.attach(&app);
        const bool signIn = segment % 3 != 2;
        const bool keyboardOnly = segment % 4 == 3;
        mWidth = kRunWidths[mWalker.pick(3)];
        monkey::record(QStringLiteral("segment %1: start %2 px, %3%4")
                           .arg(segment)
                           .arg(mWidth)
                           .arg(signIn ? "signed in" : "signed out", keyboardOnly ? ", keyboard only" : ""));
        ASSERT_TRUE(app.start(mWidth, 900)) << "the App did not start with a healthy backend and folder";
        if (signIn) {
            monkey::record(QStringLiteral("sign in through the profile tab"));
            ASSERT_TRUE(app.signInThroughProfile()) << "signing in through the profile tab failed";
        }
        seedSavedData();
        mKnownIds = backendItemIds(mBackend);
        mSeenKeys.clear();
        mExpected = observe().value_or(Saved());
        for (int i = 0; i < kFaultSegmentSteps && !timeUp(); ++i) {
            switchFaults();
            if (::testing::Test::HasFatalFailure())
                return;
            if (!app.window() || !app.window()->isVisible()) {
                monkey::record(QStringLiteral("the window is gone"));
                break;
            }
            const std::optional<Saved> before = observe();
            const bool writable = mDisk.mode() == DataDisk::Mode::Writable;
            mWalker.takeStep(keyboardOnly, false);
            checkTexts();
            checkPreferencesHeld();
            const std::optional<Saved> after = observe();
            // What the step itself took away is no loss; what a writable folder holds is saved.
            if (before && after)
                mExpected -= *before - *after;
            if (after && writable && mDisk.mode() == DataDisk::Mode::Writable)
                mExpected += *after;
            if (::testing::Test::HasFatalFailure())
                return;
        }
        finalPass(segment);
        app.stop();
        mWalker.attach(nullptr);
        mApp = nullptr;
        heal();
    }

private:
    // A favourite and an imported subscription, so that every segment has something to lose.
    void seedSavedData() {
        try {
            VpnSubscriptionEntry entry;
            entry.id = QStringLiteral("walk-import");
            entry.url = mApp->subscriptionUrl();
            runTask(VpnSubscriptionsStore::upsert(entry));
            const auto [standard, premium] = mApp->sampleProviders();
            if (standard)
                runTask(FavoritesStore().toggleProvider(standard->id));
        } catch (const std::exception &e) {
            ADD_FAILURE() << "storing the walk's sample data failed with a healthy folder: " << e.what();
        }
    }

    // What is stored now, read through the App's own stores (nullopt when a store cannot be read
    // now, e.g. on a read-only folder: nothing is concluded from that).
    std::optional<Saved> observe() {
        Saved saved;
        const auto session = IdentityAuth::currentSession();
        if ((session && !session->anonymous) || IdentityAuth::keptAccount())
            saved.insert(QStringLiteral("session"));
        try {
            for (const QString &id : runTask(FavoritesStore().getProviderIds()))
                saved.insert(QStringLiteral("favourite:") + id);
            for (const QString &key : runTask(FavoritesStore().getTariffKeys()))
                saved.insert(QStringLiteral("favourite tariff:") + key);
            for (const VpnSubscriptionEntry &entry : runTask(VpnSubscriptionsStore::loadAll())) {
                saved.insert(QStringLiteral("import:") + entry.url);
                if (entry.links)
                    saved.insert(QStringLiteral("import nodes:%1=%2").arg(entry.url, recordedValue(*entry.links)));
            }
        } catch (...) {
            return std::nullopt;
        }
        if (const QString path = preferencesPath(); !path.isEmpty()) {
            const QHash<QString, QString> values = preferencesFileValues(path);
            for (auto it = values.cbegin(); it != values.cend(); ++it) {
                mSeenKeys.insert(it.key());
                saved.insert(QStringLiteral("setting:%1=%2").arg(it.key(), it.value()));
            }
        }
        return saved;
    }

    // The real store's file; remembered, since between a stop and a start there is no store.
    QString preferencesPath() {
        if (const auto *store = runningStore())
            mPreferencesPath = store->filePath();
        return mPreferencesPath;
    }

    // The App's store while it runs; none between a stop and a start.
    static QSettingsPreferencesStore *runningStore() {
        try {
            return dynamic_cast<QSettingsPreferencesStore *>(&PreferencesStore::instance());
        } catch (const std::exception &) {
            return nullptr;
        }
    }

    void reportPreferencesFault(const QString &fault) {
        if (mReported.contains(fault))
            return;
        mReported.insert(fault);
        monkey::record(QStringLiteral("preferences file: %1").arg(fault));
        ADD_FAILURE() << "step " << monkey::recordedCount() << ": the preferences file " << fault.toStdString();
    }

    // Once the store says every write is on disk, the file holds what the App holds: a write the
    // disk cut short would show here as a value lost or changed.
    void checkPreferencesHeld() {
        QSettingsPreferencesStore *store = runningStore();
        if (!store || !store->flush())
            return;
        const QHash<QString, QString> file = preferencesFileValues(store->filePath());
        QSet<QString> keys = mSeenKeys;
        for (auto it = file.cbegin(); it != file.cend(); ++it)
            keys.insert(it.key());
        QStringList differ;
        for (const QString &key : keys) {
            const QVariant held = store->value(key);
            const QString inMemory = held.isValid() ? recordedValue(held) : QStringLiteral("<none>");
            const QString onDisk = file.value(key, QStringLiteral("<none>"));
            if (inMemory != onDisk)
                differ << QStringLiteral("%1: the App holds \"%2\", the file \"%3\"").arg(key, inMemory.left(60), onDisk.left(60));
        }
        mSeenKeys = keys;
        differ.sort();
        if (!differ.isEmpty())
            reportPreferencesFault(QStringLiteral("lost what the store reported written (size %1 bytes): %2")
                                       .arg(QFileInfo(store->filePath()).size())
                                       .arg(differ.join(QStringLiteral("; "))));
    }

    // Whole around a restart: no line cut, not emptied.
    void checkPreferencesShape(const char *when) {
        const QString path = preferencesPath();
        if (path.isEmpty())
            return;
        if (const QString fault = preferencesFileFault(path, !mSeenKeys.isEmpty()); !fault.isEmpty())
            reportPreferencesFault(QStringLiteral("%1 %2").arg(fault, QLatin1String(when)));
    }

    void checkTexts() {
        if (!mApp->window())
            return;
        QList<ShownText> texts = visibleTexts(mApp->window());
        if (const QString bar = mApp->messageBarText(); !bar.isEmpty())
            texts.append({QStringLiteral("message bar"), bar, nullptr});
        for (const auto &[where, text, widget] : texts) {
            const QString fault = textFault(text, mAllowed, mWalker.typed() + idsNamedByTheirId(widget));
            if (fault.isEmpty() || mReported.contains(where + text))
                continue;
            mReported.insert(where + text);
            monkey::record(QStringLiteral("text fault: %1 in %2").arg(fault, where));
            ADD_FAILURE() << "step " << monkey::recordedCount() << ": a user reads " << fault.toStdString() << " in "
                          << where.toStdString() << ": \"" << text.left(200).toStdString() << "\"";
        }
    }

    // The providers a text at widget may name by id: those its catalogue does not hold (after a
    // failed load with no stored copy, or an answer without them).
    QStringList idsNamedByTheirId(const QWidget *widget) const {
        const CatalogController *catalog = widget ? CatalogScope::maybeOf(widget) : nullptr;
        QStringList unknown;
        for (const QString &id : mProviderIds) {
            const bool known = catalog && std::any_of(catalog->providers().cbegin(), catalog->providers().cend(),
                                                      [&id](const CatalogProvider &p) { return p.id == id; });
            if (!known)
                unknown << id;
        }
        return unknown;
    }

    void heal() {
        mBackend.clearAnswers();
        if (!mBackend.isListening())
            EXPECT_TRUE(mBackend.listen(mBackend.port())) << qPrintable(mBackend.errorString());
        const QString error = mDisk.set(DataDisk::Mode::Writable);
        EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
    }

    void setBackend(const BackendFault &fault, const QString &scope) {
        monkey::record(QStringLiteral("backend: %1 for %2").arg(fault.name, scope));
        mBackend.clearAnswers();
        if (fault.refuse) {
            mBackend.close();
            return;
        }
        if (!mBackend.isListening() && !mBackend.listen(mBackend.port()))
            ADD_FAILURE() << "the backend did not listen again: " << qPrintable(mBackend.errorString());
        if (fault.answer)
            mBackend.setAnswer("*", scope, fault.answer());
    }

    void setDisk(DataDisk::Mode mode) {
        const int freePages = 1 + mWalker.pick(3);
        const QString error = mDisk.set(mode, freePages);
        monkey::record(QStringLiteral("data folder: %1%2%3")
                           .arg(DataDisk::name(mode),
                                mode == DataDisk::Mode::NearlyFull ? QStringLiteral(" (%1 pages free)").arg(freePages) : QString(),
                                error.isEmpty() ? QString() : QStringLiteral(" (not done: %1)").arg(error)));
    }

    // Between steps: now and then another backend, another folder, or a restart in the same folders.
    void switchFaults() {
        if (mWalker.chance(15)) {
            const QList<BackendFault> &faults = backendFaults();
            // Answering comes back a third of the time.
            const BackendFault &fault = mWalker.chance(33) ? faults.first() : faults[1 + mWalker.pick(int(faults.size()) - 1)];
            setBackend(fault, fault.refuse ? QStringLiteral("*") : kFaultScopes[mWalker.pick(int(kFaultScopes.size()))]);
        }
        if (mWalker.chance(6)) {
            const int roll = mWalker.pick(4);
            setDisk(roll < 2 ? DataDisk::Mode::Writable : roll == 2 ? DataDisk::Mode::NearlyFull : DataDisk::Mode::Full);
        }
        if (mWalker.chance(4)) {
            // A folder turns read-only between runs: a mount cannot while files are open for writing.
            const int roll = mWalker.pick(4);
            restart(roll == 0 ? DataDisk::Mode::Writable : roll == 1 ? DataDisk::Mode::NearlyFull
                              : roll == 2                ? DataDisk::Mode::Full
                                                         : DataDisk::Mode::ReadOnly);
        }
    }

    void restart(DataDisk::Mode mode) {
        recordSessionFile();
        monkey::record(QStringLiteral("restart"));
        mApp->stop();
        checkPreferencesShape("after a stop");
        setDisk(mode);
        mWidth = kRunWidths[mWalker.pick(3)];
        ASSERT_TRUE(mApp->start(mWidth, 900)) << "the App did not start (backend and folder: see the last steps)";
        recordSessionFile();
    }

    // Where a lost sign-in went: the session file's size around each restart.
    static void recordSessionFile() {
        const QFileInfo file(IdentityAuth::sessionFilePath());
        monkey::record(file.exists() ? QStringLiteral("session file: %1 bytes").arg(file.size()) : QStringLiteral("session file: none"));
    }

    // A healthy backend and folder, a restart, and then everything seen saved is there.
    void finalPass(int segment) {
        monkey::record(QStringLiteral("segment %1: final healthy pass").arg(segment));
        setBackend(backendFaults().first(), QStringLiteral("*"));
        recordSessionFile();
        mApp->stop();
        checkPreferencesShape("after a stop");
        setDisk(DataDisk::Mode::Writable);
        ASSERT_TRUE(mApp->start(mWidth, 900)) << "the App did not start with a healthy backend and folder";
        recordSessionFile();
        Saved lost;
        WalkApp::runUntil([&] {
            lost = mExpected - observe().value_or(Saved());
            return lost.isEmpty();
        }, std::chrono::seconds(15));
        QStringList names(lost.begin(), lost.end());
        names.sort();
        if (!names.isEmpty())
            monkey::record(QStringLiteral("lost: %1").arg(names.join(QStringLiteral(", "))));
        EXPECT_TRUE(names.isEmpty()) << "step " << monkey::recordedCount() << ": gone after a healthy restart although the walk saw it saved: "
                                     << names.join(QStringLiteral(", ")).toStdString();
        checkTexts();
        checkPreferencesHeld();
        // What the user sent once is there once, whatever answer got lost on the way.
        const QStringList doubles = backendDoubles(mBackend, mKnownIds, mWalker.typed());
        if (!doubles.isEmpty())
            monkey::record(QStringLiteral("doubled: %1").arg(doubles.join(QStringLiteral(", "))));
        EXPECT_TRUE(doubles.isEmpty()) << "step " << monkey::recordedCount() << ": the backend holds twice what the user sent once: "
                                       << doubles.join(QStringLiteral(", ")).toStdString();
    }

    FakeBackend &mBackend;
    DataDisk &mDisk;
    monkey::Walker mWalker;
    const QSet<QString> mAllowed;
    const QStringList mProviderIds;
    WalkApp *mApp = nullptr;
    int mWidth = 750;
    Saved mExpected;
    QSet<QString> mReported;
    QSet<QString> mKnownIds;     // the backend's messages and reviews at the segment's start
    QSet<QString> mSeenKeys;     // every key the preferences file held in this segment
    QString mPreferencesPath;
};

} // namespace

TEST(FaultWalk, RandomStepsWhileTheBackendAndTheDiskFail) {
    const monkey::Options options = monkey::parseOptions();
    std::fprintf(stderr, "fault walk: seed %llu, %.2f minutes (replay: --seed %llu)\n", options.seed, options.minutes,
                 options.seed);
    DataDisk disk;
    if (const QString error = disk.mount(); !error.isEmpty())
        PELORA_SKIP_PRIVILEGED() << "needs root and a mount namespace for a full and a read-only data folder: "
                                 << error.toStdString();
    monkey::installFailureDumps(options.seed, "fault walk");

    FakeBackend backend;
    ASSERT_TRUE(backend.listen()) << qPrintable(backend.errorString());
    FaultWalk walk(backend, disk, options.seed);
    const double seconds = monkey::runTimed(options, [&](int segment, const std::function<bool()> &timeUp) {
        walk.runSegment(segment, timeUp);
        backend.clearAnswers();
        backend.resetData();
    });
    std::fprintf(stderr, "fault walk: seed %llu, %d steps in %.1f s\n", options.seed, walk.steps(), seconds);
}

// The text check itself: what a user reads is judged word by word as shown, the user's own typed
// text set aside without cutting the words around it.
TEST(FaultWalk, TheTextCheckJudgesWholeWordsAndSetsAsideOnlyWhatWasTyped) {
    const struct {
        const char *name;
        QString shown;
        QStringList typed;
        QString fault; // empty: none
    } cases[] = {
        // Seed 1480255119, step 184: "bf" typed at step 151, then the feature tag chip.
        {"a typed text inside an allowed word", QStringLiteral("Obfuscation"), {QStringLiteral("bf"), QStringLiteral("Жq")}, {}},
        {"a typed text inside a word outside the list", QStringLiteral("Obfuscated"), {QStringLiteral("bf")},
         QStringLiteral("Latin \"Obfuscated\"")},
        {"a typed text shown back", QStringLiteral("Ничего не найдено по запросу «qwXz»"), {QStringLiteral("qwXz")}, {}},
        {"two typed texts shown together", QStringLiteral("Имя: abcd"), {QStringLiteral("ab"), QStringLiteral("cd")}, {}},
        {"a typed text the screen cut", QStringLiteral("Узел qwertyu…"), {QStringLiteral("qwertyuiop")}, {}},
        // Seed 1608690524: the share preview elided.
        {"an allowed word the screen cut", QStringLiteral("Нет приложения — скачайте The Pe…"), {}, {}},
        {"an allowed word cut at its start", QStringLiteral("…lora VPN"), {}, {}},
        {"a cut word of none allowed", QStringLiteral("Ошибка: Connec…"), {}, QStringLiteral("Latin \"Connec\"")},
        {"a cut word is judged only where the cut is", QStringLiteral("Pe Pelora…"), {}, QStringLiteral("Latin \"Pe\"")},
        {"the App's word next to a typed one", QStringLiteral("qwXz: Error"), {QStringLiteral("qwXz")}, QStringLiteral("Latin \"Error\"")},
        {"one typed letter excuses nothing", QStringLiteral("Ошибка Error"), {QStringLiteral("E"), QStringLiteral("r")},
         QStringLiteral("Latin \"Error\"")},
        {"a network text", QStringLiteral("Не удалось: Connection refused"), {}, QStringLiteral("Latin \"Connection\"")},
        {"a class name", QStringLiteral("Ошибка: ApiNetworkException"), {}, QStringLiteral("Latin \"ApiNetworkException\"")},
        {"an identifier with an underscore", QStringLiteral("Ошибка: bad_state"), {}, QStringLiteral("Latin \"bad_state\"")},
        {"Latin beside Cyrillic in one word", QStringLiteral("Ошибкаfoo"), {}, QStringLiteral("Latin \"foo\"")},
        {"brands and protocols", QStringLiteral("VPN-клиент: VLESS через Wi\u2011Fi, Xray и WireGuard"), {}, {}},
        {"identifiers with digits", QStringLiteral("Заказ ord-1002, узел v2"), {}, {}},
        {"links, addresses and hosts", QStringLiteral("https://example.com/Path?Token=x, anna@example.com, node.example.org:443"), {}, {}},
        {"braces of a typed text", QStringLiteral("«a{b}»"), {QStringLiteral("a{b}")}, {}},
        {"braces of the App's", QStringLiteral("Ошибка {code}"), {}, QStringLiteral("raw \"{\"")},
        {"markup", QStringLiteral("<b>Готово</b>"), {}, QStringLiteral("raw \"<\"")},
        {"a raw phrase partly typed", QStringLiteral("Bad state: нет сети"), {QStringLiteral("Bad")}, QStringLiteral("raw \"Bad state\"")},
        {"an HTTP code", QStringLiteral("Сервер ответил: код 503"), {}, QStringLiteral("raw \"код 503\"")},
    };
    // As the walk allows: its list and the words of the fixtures (the feature tags among them).
    const QSet<QString> allowed = allowedWords() + fixtureWords(FakeBackend::defaultFixturesDir());
    for (const auto &c : cases)
        EXPECT_EQ(textFault(c.shown, allowed, c.typed).toStdString(), c.fault.toStdString()) << c.name;
}

// The doubles check itself, on recorded backend states: what the user sent once and the server
// holds twice is found wherever it is kept; what was typed twice, the team's answers and what
// was there before the segment are not doubles.
TEST(FaultWalk, TheDoublesCheckFindsWhatTheServerHoldsTwice) {
    using J = nlohmann::ordered_json;
    const auto message = [](const char *id, const char *text, bool fromUser = true) {
        return J{{"id", id}, {"text", text}, {"fromUser", fromUser}};
    };
    const struct {
        const char *name;
        J support, reports, reviews;
        QSet<QString> known;
        QStringList typed;
        QStringList doubles;
    } cases[] = {
        {"a support message twice",
         {{"uid-anna", {{"tickets", J::array({{{"ticketId", "t-1"}, {"messages", J::array({message("m1", "Привет"), message("m2", "Привет")})}}})}}}},
         J::object(), J::object(), {}, {QStringLiteral("Привет")},
         {QStringLiteral("support message in t-1 \"Привет\" (2 times)")}},
        {"a report message twice",
         J::object(),
         {{"uid-anna", {{"messages", J::array({message("r1", "Не работает"), message("r2", "Ответ", false), message("r3", "Не работает")})}}}},
         J::object(), {}, {QStringLiteral("Не работает")},
         {QStringLiteral("report message of uid-anna \"Не работает\" (2 times)")}},
        {"a review twice",
         J::object(), J::object(),
         {{"severnyi-shchit", J::array({{{"id", "v1"}, {"comment", "Отлично"}}, {{"id", "v2"}, {"comment", "Отлично"}}})}},
         {}, {QStringLiteral("Отлично")},
         {QStringLiteral("review of severnyi-shchit \"Отлично\" (2 times)")}},
        {"typed twice, stored twice",
         J::object(),
         {{"uid-anna", {{"messages", J::array({message("r1", "Ещё"), message("r2", "Ещё")})}}}},
         J::object(), {}, {QStringLiteral("Ещё"), QStringLiteral("Ещё")}, {}},
        {"one of them there before",
         J::object(),
         {{"uid-anna", {{"messages", J::array({message("r1", "Ещё"), message("r2", "Ещё")})}}}},
         J::object(), {QStringLiteral("r1")}, {QStringLiteral("Ещё")}, {}},
        {"the team's answers repeat",
         J::object(),
         {{"uid-anna", {{"messages", J::array({message("r1", "Спасибо", false), message("r2", "Спасибо", false)})}}}},
         J::object(), {}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeBackend backend;
        backend.data(QStringLiteral("support/accounts")) = c.support;
        backend.data(QStringLiteral("reports/reports")) = c.reports;
        backend.data(QStringLiteral("reviews/reviews")) = c.reviews;
        EXPECT_EQ(backendDoubles(backend, c.known, c.typed), c.doubles);
    }
}
