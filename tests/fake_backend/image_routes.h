#pragma once

#include "fake_backend.h"

// Images served over HTTP (provider logos, banner slides, chat attachments). The bytes are the
// test's own (e.g. a PNG written with QImage); the fake backend itself does not link Qt Gui.
//   GET /images/{name}                   what FakeImages::put stored under name, else the file
//                                        images/{name} of the fixtures (404 when neither);
//                                        the query ("?v=2") is ignored
//   GET /images/oversized/{bytes}        {bytes} bytes that begin like a PNG, with a Content-Length
//   GET /images/oversized-stream/{bytes} the same without a Content-Length (ends with the connection)
//   GET /images/corrupt.png              bytes labelled image/png that are no image
// Hostile image servers, for banner slides among good ones (the name is not used):
//   GET /images/endless/{name}           an endless chunked body labelled image/png, sent as fast
//                                        as the client takes it
//   GET /images/drip/{name}              16 bytes a second labelled image/png, for an hour
//   GET /images/late/{name}              the image {name} of the fixtures, its head 15 s late
void installImageRoutes(FakeBackend &backend);

namespace FakeImages {

// Serves bytes at /images/<name> with the content type (state data("images")).
void put(FakeBackend &backend, const QString &name, const QByteArray &bytes,
         const QByteArray &contentType = "image/png");
// The address of /images/<name> on the backend.
QString url(const FakeBackend &backend, const QString &name);
// The body of /images/corrupt.png.
QByteArray corruptBytes();

} // namespace FakeImages
