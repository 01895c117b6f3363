#include "imported_config_filter.h"

#include <array>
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

void stripFiles(Json &value, const QString &at, QStringList &removed) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end();) {
            const QString here = (at.isEmpty() ? QString() : at + QLatin1Char('.')) + QString::fromStdString(it.key());
            if (isFileField(it.key())) {
                removed.append(here);
                it = value.erase(it);
                continue;
            }
            stripFiles(it.value(), here, removed);
            ++it;
        }
    } else if (value.is_array()) {
        for (size_t i = 0; i < value.size(); ++i)
            stripFiles(value[i], at + QStringLiteral("[%1]").arg(i), removed);
    }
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
    stripFiles(config, QString(), removed);
    return removed;
}
