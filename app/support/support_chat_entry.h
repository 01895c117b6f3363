#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <optional>

// What the user is entering in the support tab: the composer's text and photo, the unsent text of
// every conversation left (each keeps its own draft; the hub keeps none) and a message template
// that waits for its conversation to open. The chat model decides when these change; this owns them.
class SupportChatEntry : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QString &text() const { return mText; }
    // The composer's own edits: nothing is emitted (the composer shows them already).
    void setText(const QString &text) { mText = text; }
    // Text put in by the model (a template, a clear, a restore): emits textSet when it differs.
    void setTextFromModel(const QString &text);
    const std::optional<QByteArray> &image() const { return mImage; }
    // An empty photo is none.
    void setImage(std::optional<QByteArray> bytes);
    // Nothing typed (blanks aside) and no photo.
    bool isBlank() const { return mText.trimmed().isEmpty() && !mImage; }

    // Keeps the text for the conversation left and shows the draft of key (the hub: empty key,
    // an empty composer).
    void switchDraft(const QString &key);
    // Every draft goes and the composer is emptied (the tab was left).
    void forgetDrafts();

    // A template for the conversation being opened, put in once it is open.
    const std::optional<QString> &pendingTemplateId() const { return mPendingTemplateId; }
    void setPendingTemplateId(std::optional<QString> id) { mPendingTemplateId = std::move(id); }
    void clearPendingTemplate() { mPendingTemplateId.reset(); }

Q_SIGNALS:
    void textSet(const QString &text);

private:
    QString mText;
    std::optional<QByteArray> mImage;
    QHash<QString, QString> mDrafts; // conversation ("report", "provider:<id>") -> unsent text
    QString mDraftKey;               // the conversation the composer belongs to; empty: the hub
    std::optional<QString> mPendingTemplateId;
};
