#pragma once

#include "widgets/kit/web/web_page_route.h"

#include <QtCore/QMetaType>
#include <QtCore/QPointer>
#include <QtCore/QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// How a payment ended, as the payment page reports it.
enum class PaymentWebViewOutcome { success, cancel, unknown };
Q_DECLARE_METATYPE(PaymentWebViewOutcome)

struct PaymentRuleCell;

// What the payment page does with one address it is about to open.
enum class PaymentNavigationAction {
    Finish,   // the backend's return address: the page ends with the outcome
    Load,     // the web's own schemes stay in the page
    Refuse,   // every other scheme: local files, scripts, the engine's pages, unknown handlers
    External, // a payment application's link (a bank's): opened outside after the user agrees
};

struct PaymentNavigation {
    PaymentNavigationAction action = PaymentNavigationAction::Load;
    PaymentWebViewOutcome outcome = PaymentWebViewOutcome::unknown; // Finish only
};

// The return address's outcome: an http(s) address on the backend's host (apiBaseUrl's) whose
// path contains "payment/done" (any case) gives the "outcome" query value's outcome; anything
// else (another host, no host, another scheme) gives none.
std::optional<PaymentWebViewOutcome> paymentOutcomeFromUrl(const QUrl &url, const QString &apiBaseUrl);

// The page's decision for url: the return address finishes; http, https, about, data and blob
// load; a payment application's scheme (isPaymentAppScheme) goes outside; every other scheme
// (file, javascript, the engine's own, any other handler of the desktop) is refused.
PaymentNavigation classifyPaymentNavigation(const QUrl &url, const QString &apiBaseUrl);

// The schemes the payment page may hand to the system (any case): a СБП bank application
// ("bank" and a twelve-digit member id), a few banks' and payment services' own schemes, mailto
// and tel.
bool isPaymentAppScheme(const QString &scheme);

// "Оплата": a provider's payment page in the kit's web page, ended by the backend's return
// address (with its outcome) or by the close button (cancel); closed otherwise it gives no
// outcome. A link of another application's scheme (a bank's) opens outside only after a dialog
// naming the scheme is confirmed; when nothing opens it, the bank-app message shows and the page
// stays. Back after at least a minute with the window minimised or hidden, the page reloads. A
// load that takes longer than kLoadTimeoutMs is stopped with an error.
//
// Objects tests find: those of WebPageRoute, "paymentWebView" (the page), and the dialog named
// kExternalDialog.
class TopWindowWatch;

class PaymentWebViewScreen : public WebPageRoute {
    Q_OBJECT
public:
    static constexpr const char *kRouteName = "payment_web_view"; // also its ModalAnswers key
    static constexpr const char *kExternalDialog = "payment_external_app";
    static constexpr qint64 kReloadAfterBackgroundMs = 60'000;
    // A load of the payment page that has not ended by then stops with an error that offers
    // "Повторить" and "Открыть в браузере".
    static constexpr qint64 kLoadTimeoutMs = 30'000;

    explicit PaymentWebViewScreen(QString paymentUrl, QWidget *parent = nullptr);
    ~PaymentWebViewScreen() override;

    // Pushes the page for paymentUrl on the root navigator of context as a full-screen dialog
    // and completes with its outcome (none when closed without one, or without a navigator).
    // A ModalAnswers answer for kRouteName (a PaymentWebViewOutcome, or invalid) is taken instead.
    static QCoro::Task<std::optional<PaymentWebViewOutcome>> open(QWidget *context, QString paymentUrl);

    // Application lifecycle as the page sees it (the window's state drives these).
    void applicationPaused();
    void applicationResumed();

    // The page's answer to one navigation the engine asks about.
    WebNavigationDecision decideForRule(const WebNavigationRequest &request);

private:
    PaymentWebViewScreen(const QString &paymentUrl, std::shared_ptr<PaymentRuleCell> cell, QWidget *parent);
    void handleUrlChanged(const QUrl &url);
    void openExternal(const QUrl &url);
    QCoro::Task<> askAndLaunch(QUrl url);
    void windowStateMayHaveChanged();

    std::shared_ptr<PaymentRuleCell> mCell; // the rule reaches the page through it
    std::unique_ptr<TopWindowWatch> mWindowWatch; // goes with the page, before its base parts
    std::optional<qint64> mPausedAtMs;
    QUrl mExternalAsking; // the link whose dialog is open; a repeat of it is not asked again
};
