#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

class QWidget;

// The sign-in screen's forgot-password sheet: asks for an address and has a reset link mailed
// to it. Completes when the sheet closes; hands nothing back. Pre-answer any value under
// kForgotPasswordSheet to skip it in tests.
inline const QString kForgotPasswordSheet = QStringLiteral("forgot_password");

QCoro::Task<> showForgotPasswordSheet(QWidget *context, QString initialEmail);
