// Fuzz entry for the document store's answers: the first byte picks the HTTP status, the rest is
// the body, read as a runQuery answer (documents, elements of any shape, error bodies of the store
// or of a proxy in front of it). A FirestoreException is the normal rejection; anything else
// escaping, an assertion, a crash or a sanitizer report is a finding.

#include "firestore/rest_firestore.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstddef>
#include <cstdint>
#include <iterator>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static constexpr int kStatuses[] = {200, 204, 302, 400, 401, 403, 404, 409, 429, 500, 502, 503, 504};
    if (size == 0)
        return 0;
    const int status = kStatuses[data[0] % std::size(kStatuses)];
    const QByteArray body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    try {
        const nlohmann::ordered_json answer = RestFirestore::answerOf(status, body, QStringLiteral("POST /runQuery"));
        for (const FirestoreDocument &doc : RestFirestore::queryResultOf(answer)) {
            for (const auto &[name, value] : doc.fields)
                RestFirestore::encodeValue(value, QStringLiteral("projects/p/databases/(default)/documents"));
        }
    } catch (const FirestoreException &) {
    }
    return 0;
}
