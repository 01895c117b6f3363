#pragma once

#include "net/failure_cause.h"

#include <QtCore/QByteArray>
#include <QtCore/QLoggingCategory>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

// Where a chat picture goes: the backend's upload route first, else Cloud Storage under
// "<storageRoot>/<owner>/<milliseconds>.<png|jpg>" (no owner: no Cloud Storage).
struct ChatImageUploadTarget {
    QString backendPath; // "/api/v1/me/support/upload-image"
    QString storageRoot; // "support_chats"
    QString owner;       // the user's folder under it
    QString logLabel;    // "support picture upload"
};

// How an upload ended: the picture's address, or why the backend's route did not give one (the
// first route tried; other when no route could be tried at all).
struct ChatImageUpload {
    std::optional<QString> url;
    FailureCause failure = FailureCause::other;
};

// The picture's address, through the backend (POST {"imageBase64", "contentType"}, answered
// with {"imageUrl"}), else through Cloud Storage; none when neither took it. Both carry the
// signed-in user's ID token; without one nothing is sent. Every failure is logged under category.
QCoro::Task<ChatImageUpload> uploadChatImage(const QLoggingCategory &category, ChatImageUploadTarget target,
                                             QByteArray bytes);

// What the user reads when a chosen picture could not be uploaded: why, and what to do.
QString photoNotUploadedText(FailureCause failure);
