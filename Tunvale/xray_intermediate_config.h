#pragma once

#include <QtCore/QString>

// The configuration handed to the tunnel actor's run: an Xray configuration as JSON text, or a
// share link the core library converts first.
struct XrayIntermediateConfig {
    enum class Kind { json, url };
    Kind kind = Kind::json;
    QString text;

    static XrayIntermediateConfig json(QString configText) { return {Kind::json, std::move(configText)}; }
    static XrayIntermediateConfig url(QString link) { return {Kind::url, std::move(link)}; }
};
