#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <optional>

class KitLabel;
class AuthTextField;
class RecoveryScreenModel;
class SubmitButton;

// The access-recovery page the profile's security card pushes: asks the backend to mail a reset
// link to the address typed (prefilled with the account's). A view of RecoveryScreenModel; only
// the button submits. Leaving the page mid-request drops the result.
class RecoveryScreen : public QWidget {
    Q_OBJECT
public:
    explicit RecoveryScreen(const std::optional<QString> &initialEmail, QWidget *parent = nullptr);
    ~RecoveryScreen() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildForm();
    QWidget *buildSent();
    void submit();
    void sync();

    RecoveryScreenModel *mModel;
    QWidget *mForm = nullptr;
    QWidget *mSent = nullptr;
    AuthTextField *mField = nullptr;
    KitLabel *mError = nullptr;
    SubmitButton *mButton = nullptr;
    KitLabel *mSentText = nullptr;
};

// Makes the security card's recovery row open a RecoveryScreen. Installed once at start-up.
void installRecoveryScreen();
