/*
 * Serves test pictures, both well-formed and deliberately awkward ones, from routes registered on
 * the fake backend. FakeImages::put stores an image in the backend's "images" data as a content
 * type plus base64 text, and the /images/{name} handler decodes it again, falling back to the
 * fixture folder. Handlers look the data up on each request, so an image put after
 * installImageRoutes is served too. The oversized, endless, drip and late routes ignore that data
 * and shape their answers by size, pace or delay.
 */
#include "image_routes.h"

#include "default_routes.h"

#include <limits>
#include <stdexcept>

namespace {

// Bounds what a single request can make the server allocate, since the whole body is built in
// memory.
constexpr qint64 kMaxGeneratedImageBytes = 64 * 1024 * 1024;

FakeResponse oversizedImage(const FakeRequest &request) {
    bool ok = false;
    const qint64 size = request.param(QStringLiteral("bytes")).toLongLong(&ok);
    // Zero is accepted and gives an empty body; text that is not a number, a negative size or one
    // above the cap gets a 400.
    if (!ok || size < 0 || size > kMaxGeneratedImageBytes)
        return FakeResponse::json({{"error", "bad size"}}, 400);
    QByteArray body("\x89PNG\r\n\x1a\n", 8);
    // For 20 bytes this adds 12 zeros after the 8-byte signature. For 3 it adds none, and the
    // truncate below cuts the signature itself to 3 bytes.
    body.append(QByteArray(qMax<qint64>(0, size - body.size()), '\0'));
    body.truncate(size);
    return FakeResponse::bytes(body, 200, "image/png");
}

// A file of the fixtures' images/ folder (the sample data's pictures); 404 when there is none.
FakeResponse fixtureImage(const FakeBackend &backend, const QString &name) {
    const FakeResponse missing = FakeResponse::json({{"error", "no such image"}}, 404);
    // Refused before a path is built, so a name such as "../x" gets the same 404 as an unknown
    // image.
    if (name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return missing;
    QByteArray bytes;
    try {
        bytes = backend.fixtureBytes(QStringLiteral("images/") + name);
    } catch (const std::runtime_error &) {
        // A fixture that cannot be read becomes a 404 instead of an exception leaving the handler.
        return missing;
    }
    const QString lower = name.toLower();
    QByteArray type = "application/octet-stream";
    if (lower.endsWith(QLatin1String(".png")))
        type = "image/png";
    else if (lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg")))
        type = "image/jpeg";
    else if (lower.endsWith(QLatin1String(".webp")))
        type = "image/webp";
    return FakeResponse::bytes(bytes, 200, type);
}

} // namespace

void installImageRoutes(FakeBackend &backend) {
    backend.route("GET", "/images/{name}", [&backend](const FakeRequest &request) {
        const FakeJson &images = backend.data(QStringLiteral("images"));
        const std::string name = str(request.param(QStringLiteral("name")));
        // A stored image wins over a fixture of the same name.
        if (!images.is_object() || !images.contains(name))
            return fixtureImage(backend, request.param(QStringLiteral("name")));
        const FakeJson &image = images.at(name);
        return FakeResponse::bytes(QByteArray::fromBase64(qstr(image.value("base64", FakeJson())).toLatin1()), 200,
                                   qstr(image.value("type", FakeJson())).toLatin1());
    });
    backend.route("GET", "/images/corrupt.png", [](const FakeRequest &) {
        return FakeResponse::bytes(FakeImages::corruptBytes(), 200, "image/png");
    });
    backend.route("GET", "/images/oversized/{bytes}", oversizedImage);
    backend.route("GET", "/images/endless/{name}", [](const FakeRequest &) {
        // With no pause and a repeat count of 2147483647 blocks of 64 KiB, the body outlasts any
        // test.
        return FakeResponse::stream(QByteArray(64 * 1024, 'x'), 0, std::numeric_limits<int>::max(), "image/png")
            .withChunkedEncoding();
    });
    backend.route("GET", "/images/drip/{name}", [](const FakeRequest &) {
        return FakeResponse::stream(QByteArray(16, 'x'), 1000, 3600, "image/png");
    });
    backend.route("GET", "/images/late/{name}", [&backend](const FakeRequest &request) {
        // The delay wraps whatever fixtureImage returns, so a 404 is late as well.
        return fixtureImage(backend, request.param(QStringLiteral("name"))).withDelay(15'000);
    });
    backend.route("GET", "/images/oversized-stream/{bytes}",
                  [](const FakeRequest &request) { return oversizedImage(request).withoutContentLength(); });
}

namespace FakeImages {

void put(FakeBackend &backend, const QString &name, const QByteArray &bytes, const QByteArray &contentType) {
    FakeJson &images = backend.data(QStringLiteral("images"));
    if (!images.is_object())
        images = FakeJson::object();
    // JSON strings hold text, not raw bytes, hence the base64. A second put under the same name
    // replaces the first.
    images[str(name)] = {{"type", contentType.toStdString()}, {"base64", bytes.toBase64().toStdString()}};
}

QString url(const FakeBackend &backend, const QString &name) {
    return backend.baseUrl() + QStringLiteral("/images/") + name;
}

QByteArray corruptBytes() {
    // Starts like a PNG, so only decoding tells it apart.
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    // The explicit length is needed because the data starts with zero bytes, at which a length
    // found by scanning would stop. The 45 counts the literal's closing NUL.
    bytes += QByteArray("\x00\x00\x00\x0dIHDR garbage that is not an image at all", 45);
    return bytes;
}

} // namespace FakeImages
