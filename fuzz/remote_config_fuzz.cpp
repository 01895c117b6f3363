// Fuzz entry for Remote Config: the first byte picks the HTTP status of a fetch answer, the rest
// is its body and, as well, the content of the file of activated values a later start reads.
// RemoteConfigException is the fetch's normal rejection; a file that cannot be read gives the
// defaults. Anything else escaping, an assertion, a crash or a sanitizer report is a finding.

#include "remote_config/rest_remote_config.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <cstdlib>

namespace {

const bool remoteConfigFuzzQuiet = [] {
    QLoggingCategory::setFilterRules(QStringLiteral("remote_config.warning=false"));
    return true;
}();

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static constexpr int kStatuses[] = {200, 304, 400, 403, 429, 500, 503};
    if (size == 0)
        return 0;
    const int status = kStatuses[data[0] % std::size(kStatuses)];
    const QByteArray body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QHash<QString, QString> active{{QStringLiteral("k"), QStringLiteral("v")}};
    try {
        RestRemoteConfig::fetchedValuesOf(status, body, active);
    } catch (const RemoteConfigException &) {
    }

    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("remote_config.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(body) != body.size())
        std::abort();
    file.close();
    RestRemoteConfig config(path);
    (void)remoteConfigFuzzQuiet;
    config.getString(QStringLiteral("k"));
    return 0;
}
