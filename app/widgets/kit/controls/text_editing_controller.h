#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

// The text of an input that its screen owns and outlives the field showing it: the screen reads
// and sets the text here, and every field bound to it follows (SearchBarWidget).
//   auto *query = new TextEditingController(this);
//   auto *search = new SearchBarWidget(query, [this](const QString &q) { filter(q); }, u"Поиск…"_s);
//   query->clear(); // the field empties and hides its clear button
class TextEditingController : public QObject {
    Q_OBJECT
public:
    explicit TextEditingController(QObject *parent = nullptr) : QObject(parent) {}
    explicit TextEditingController(const QString &text, QObject *parent = nullptr) : QObject(parent), mText(text) {}

    QString text() const { return mText; }
    void setText(const QString &text);
    void clear() { setText(QString()); }

Q_SIGNALS:
    // The text changed, by a field or by the owner.
    void textChanged(const QString &text);

private:
    QString mText;
};
