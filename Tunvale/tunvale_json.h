#pragma once

#include "tunnel_error.h"

#include <QtCore/QByteArray>

#include <nlohmann/json.hpp>

// JSON as the tunnel reads and writes documents: nlohmann's ordered_json (key order kept, 5 told
// from 5.0), parse failures as TunnelError.
namespace TunvaleJson {

using Json = nlohmann::ordered_json;


// A whole document: an object or an array at the top (a bare number, text or literal is refused
// like a syntax error). Throws a TunnelError (configNotJson) whose description names the fault's place but
// never quotes the text, which may hold a configuration's secrets.
Json parseDocument(const QByteArray &utf8);
// A node's configuration: parseDocument within what a node may hold (NodeJsonReader::nodeLimits),
// counted while it is read so that a dense document is refused before it is built. A document
// past a limit throws a TunnelError of configTooDense ("… holds more than a node may: …").
Json parseConfiguration(const QByteArray &utf8);
// Documents parseDocument and parseConfiguration have read in this process: a start reads the node's configuration once.
quint64 documentsParsed();

// Compact, keys in their order, invalid UTF-8 in texts replaced.
QByteArray dumpCompact(const Json &value);

} // namespace TunvaleJson
