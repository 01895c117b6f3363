#include "legal/legal_markdown.h"

#include <QtCore/QRegularExpression>

namespace {

const QString kLegalVersionPrefix = QStringLiteral("Версия ");
const QString kLegalDatePrefix = QStringLiteral("Дата:");
const QString kLegalOperatorPrefix = QStringLiteral("Оператор:");
const QString kLegalContents = QStringLiteral("Содержание");
const QString kLegalContentsColon = QStringLiteral("Содержание:");

// The web site's documents are written for a JavaScript renderer, whose \s and \S know Unicode
// white space (a no-break space among others).
const QRegularExpression &legalWhiteSpaceRun() {
    static const QRegularExpression re(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression &legalHtmlFileLine() {
    static const QRegularExpression re(QStringLiteral("^[a-z0-9_.-]+\\.html$"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &legalHyphenBeforeWord() {
    static const QRegularExpression re(QStringLiteral("^-(?=\\S)"), QRegularExpression::MultilineOption |
                                                                        QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression &legalLineBreakRun() {
    static const QRegularExpression re(QStringLiteral("\\n{3,}"));
    return re;
}

bool isLegalMetaLine(const QString &trimmed) {
    return trimmed.startsWith(kLegalVersionPrefix) || trimmed.startsWith(kLegalDatePrefix) ||
           trimmed.startsWith(kLegalOperatorPrefix);
}

// Lower case, white-space runs as one space, trimmed: how titles and headings are compared.
QString normalizeLegalTitle(const QString &title) {
    return title.toLower().replace(legalWhiteSpaceRun(), QStringLiteral(" ")).trimmed();
}

bool isLegalBullet(const QString &line) { return line.trimmed().startsWith(QLatin1String("- ")); }

// Blank lines between bullets would split one list into many.
QString collapseLegalListGaps(const QString &text) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    QStringList kept;
    kept.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const bool gapInList = line.trimmed().isEmpty() && !kept.isEmpty() && isLegalBullet(kept.last()) &&
                               i + 1 < lines.size() && isLegalBullet(lines.at(i + 1));
        if (!gapInList)
            kept << line;
    }
    return kept.join(QLatin1Char('\n'));
}

} // namespace

bool LegalDocMeta::hasAny() const { return !chips().isEmpty(); }

QStringList LegalDocMeta::chips() const {
    QStringList out;
    for (const std::optional<QString> *line : {&version, &date, &operatorLine}) {
        if (*line && !(*line)->isEmpty())
            out << **line;
    }
    return out;
}

LegalPreparedDocument LegalMarkdown::prepare(const QString &raw, const QString &title) {
    return {cleanBody(raw, title), extractMeta(raw)};
}

LegalDocMeta LegalMarkdown::extractMeta(const QString &raw) {
    LegalDocMeta meta;
    // Every line counts, those of a table of contents too; a later line of a kind wins.
    for (const QString &line : raw.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (t.startsWith(kLegalVersionPrefix))
            meta.version = t;
        else if (t.startsWith(kLegalDatePrefix))
            meta.date = t;
        else if (t.startsWith(kLegalOperatorPrefix))
            meta.operatorLine = t;
    }
    return meta;
}

QString LegalMarkdown::cleanBody(const QString &raw, const QString &title) {
    const QString normalizedTitle = normalizeLegalTitle(title);
    QStringList kept;
    bool inContents = false;
    for (const QString &line : raw.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (legalHtmlFileLine().match(t).hasMatch())
            continue; // the web page's own file name
        if (t == kLegalContents || t == kLegalContentsColon) {
            inContents = true;
            continue;
        }
        // A table of contents runs up to the next second-level heading, which stays.
        if (inContents && !t.startsWith(QLatin1String("## ")))
            continue;
        inContents = false;
        if (isLegalMetaLine(t))
            continue;
        if (t.startsWith(QLatin1String("# "))) {
            const QString heading = normalizeLegalTitle(t.mid(2));
            if (heading.isEmpty() || heading == normalizedTitle)
                continue; // the page shows the title in its bar
        }
        kept << line;
    }
    QString body = collapseLegalListGaps(kept.join(QLatin1Char('\n')));
    body.replace(legalHyphenBeforeWord(), QStringLiteral("- "));
    body = body.replace(legalLineBreakRun(), QStringLiteral("\n\n")).trimmed();
    if (body.isEmpty())
        return raw.trimmed();
    return body + QLatin1Char('\n');
}
