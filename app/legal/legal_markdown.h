#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

// The version, date and operator lines of a legal document, each the whole trimmed line
// ("Версия 2.1", "Дата: 01.03.2026", "Оператор: ..."), for the document page's meta card.
struct LegalDocMeta {
    std::optional<QString> version;
    std::optional<QString> date;
    std::optional<QString> operatorLine;

    // At least one of the three is present and not empty.
    bool hasAny() const;
    // The present, non-empty ones in the order version, date, operator.
    QStringList chips() const;

    bool operator==(const LegalDocMeta &other) const = default;
};

// A legal document made ready for the document page: the Markdown body and its meta lines.
struct LegalPreparedDocument {
    QString body;
    LegalDocMeta meta;
};

// Turns a legal document written for the web site (title heading, version, date and operator
// lines, a table of contents, lines naming the page's file) into the body the application shows,
// and pulls the meta lines out. Stateless; never fails on any text.
class LegalMarkdown {
public:
    LegalMarkdown() = delete;

    // title: the document's title, whose first-level heading the body loses.
    static LegalPreparedDocument prepare(const QString &raw, const QString &title);

    static LegalDocMeta extractMeta(const QString &raw);
    static QString cleanBody(const QString &raw, const QString &title);
};
