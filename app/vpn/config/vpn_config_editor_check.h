#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

// The JSON configuration editor's rules: the text it starts with and the check a configuration
// must pass before it is imported (the one a connection would apply).
namespace VpnConfigEditorCheck {

// Four lines: an opening brace, "remarks": "Мой узел", "outbounds": [], a closing brace.
QString templateText();

// None when the text can be imported; else why not: "Ожидается JSON-объект" for anything but an
// object (arrays included), "Некорректный JSON: " + the parser's message for text that is no
// JSON, or the connect check's message.
std::optional<QString> validate(const QString &text);

// What a connection leaves out of this configuration (ImportedConfigFilter::keepKnown): "api",
// "log.access", "reverse", a transport's "sockopt" options, ..., and direct rules that cover too
// much (VpnDirectRules); empty for a text that is no JSON object.
QStringList removedOnConnect(const QString &text);
// The note the editor shows after an import that lost something; empty when nothing was lost.
QString removedNotice(const QStringList &removed);

} // namespace VpnConfigEditorCheck
