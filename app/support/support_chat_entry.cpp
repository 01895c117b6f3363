/*
 * Keeps the composer's text in step with the open conversation by storing and restoring drafts per
 * key.
 */
#include "support/support_chat_entry.h"

void SupportChatEntry::setTextFromModel(const QString &text) {
    if (mText == text)
        return;
    mText = text;
    Q_EMIT textSet(mText);
}

void SupportChatEntry::setImage(std::optional<QByteArray> bytes) {
    if (bytes && bytes->isEmpty())
        bytes.reset();
    mImage = std::move(bytes);
}

void SupportChatEntry::switchDraft(const QString &key) {
    // Stored under the old key before it changes; calling with the same key therefore returns the
    // same text.
    if (!mDraftKey.isEmpty())
        mDrafts.insert(mDraftKey, mText);
    mDraftKey = key;
    // take() removes the draft from the store, and a key without one gives an empty text.
    setTextFromModel(key.isEmpty() ? QString() : mDrafts.take(key));
}

void SupportChatEntry::forgetDrafts() {
    mDrafts.clear();
    mDraftKey.clear();
    setTextFromModel(QString());
}

#include "moc_support_chat_entry.cpp"
