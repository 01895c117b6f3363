#include "imported_config_filter.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>

namespace {

using Json = nlohmann::ordered_json;

// Blocks the core would act on: its control API, counters and the metrics listener.
constexpr std::array<std::string_view, 3> kControlBlocks{"api", "stats", "metrics"};
// Fields Xray reads as file names, wherever they sit.
constexpr std::array<std::string_view, 4> kFileFields{"certificateFile", "keyFile", "masterKeyLog", "certificatePath"};

bool isFileField(const std::string &key) {
    for (const std::string_view field : kFileFields)
        if (key == field)
            return true;
    return false;
}

// Calls visit(key, value, path) for every member of every object at any depth, parents first; a
// member for which it returns false is removed (and not looked into).
using MemberVisit = std::function<bool(const std::string &key, Json &value, const QString &path)>;

void visitMembers(Json &value, const QString &at, const MemberVisit &visit) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end();) {
            const QString here = (at.isEmpty() ? QString() : at + QLatin1Char('.')) + QString::fromStdString(it.key());
            if (!visit(it.key(), it.value(), here)) {
                it = value.erase(it);
                continue;
            }
            visitMembers(it.value(), here, visit);
            ++it;
        }
    } else if (value.is_array()) {
        for (size_t i = 0; i < value.size(); ++i)
            visitMembers(value[i], at + QStringLiteral("[%1]").arg(i), visit);
    }
}

bool hasCertificate(const Json &entry) {
    const auto certificate = entry.find("certificate");
    return certificate != entry.end() && ((certificate->is_string() && !certificate->get_ref<const std::string &>().empty()) ||
                                          (certificate->is_array() && !certificate->empty()));
}

// Keeps the entries of a certificate list that have a certificate. Says whether any is left.
bool keepCertificates(Json &list, const QString &at, QStringList &removed) {
    Json kept = Json::array();
    for (size_t i = 0; i < list.size(); ++i) {
        if (!list[i].is_object() || hasCertificate(list[i])) {
            kept.push_back(std::move(list[i]));
            continue;
        }
        // An entry whose file fields were named already needs no second mention.
        const QString entry = at + QStringLiteral("[%1]").arg(i);
        const QString inside = entry + QLatin1Char('.');
        if (std::none_of(removed.cbegin(), removed.cend(), [&](const QString &r) { return r.startsWith(inside); }))
            removed.append(entry);
    }
    const bool emptied = kept.empty() && !list.empty();
    list = std::move(kept);
    return !emptied;
}

} // namespace

QStringList ImportedConfigFilter::strip(Json &config) {
    QStringList removed;
    if (!config.is_object())
        return removed;
    for (const std::string_view block : kControlBlocks) {
        if (const auto it = config.find(std::string(block)); it != config.end()) {
            removed.append(QString::fromLatin1(block.data(), qsizetype(block.size())));
            config.erase(it);
        }
    }
    if (const auto log = config.find("log"); log != config.end() && log->is_object()) {
        for (const char *key : {"access", "error"}) {
            const auto it = log->find(key);
            if (it == log->end())
                continue;
            // Empty means the core's own output, "none" nothing: neither names a file.
            if (it->is_string() && (it->get_ref<const std::string &>().empty() || it->get_ref<const std::string &>() == "none"))
                continue;
            removed.append(QStringLiteral("log.") + QLatin1String(key));
            log->erase(it);
        }
    }
    visitMembers(config, QString(), [&removed](const std::string &key, Json &value, const QString &path) {
        if (isFileField(key)) {
            removed.append(path);
            return false;
        }
        // Socket options and a transport that act on the machine rather than on the connection:
        // the core runs with CAP_NET_ADMIN, so "tproxy" (IP_TRANSPARENT) could send from any
        // address, raw "customSockopt" entries (SO_MARK, IP_TRANSPARENT, SO_BINDTODEVICE, ...)
        // could undo the mark that keeps the core's own traffic out of the tunnel, and a domain
        // socket transport would dial a socket of the document's choosing.
        if (key == "dsSettings") {
            removed.append(path);
            return false;
        }
        if (key == "sockopt" && value.is_object()) {
            for (const char *option : {"tproxy", "customSockopt"}) {
                if (value.erase(option) > 0)
                    removed.append(path + QLatin1Char('.') + QLatin1String(option));
            }
        }
        return true;
    });
    // A certificate entry left without its certificate (its file fields went, or it had none)
    // makes the core refuse the whole configuration: it goes, and so does a list left empty.
    visitMembers(config, QString(), [&removed](const std::string &key, Json &value, const QString &path) {
        return key != "certificates" || !value.is_array() || keepCertificates(value, path, removed);
    });
    return removed;
}
