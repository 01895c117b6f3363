#pragma once

#include "navigation/shell_tab_aware.h"
#include "support/screens/support_hub.h"
#include "support/screens/support_hub_host.h"
#include "support/support_chat_model.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>
#include <utility>

class CatalogTabHeader;
class DismissibleAttachment;
class KitButton;
class KitLabel;
class KitStateView;
class KitTextArea;
class LazyList;
class QHBoxLayout;
class QStackedWidget;
class SpringSendButton;
template <typename T>
class LazyVectorModel;

// Tab 0 of the main shell: the support hub (SupportHub's bodies) or one open conversation, a
// provider ticket or the report thread, with its header line, the message list and the composer.
// What it shows and does lives in SupportChatModel; the screen draws it and passes the user's
// actions on. It stays alive while other tabs are shown and learns of tab switches through
// setTabSelected: leaving the tab empties it, coming back loads the hub again after the next frame.
//
// Objects tests find: "supportHeader" (its back button "supportBackButton", the close button
// "supportCloseTicketButton"), "supportBody" (a stack of "supportHubSlot", "supportLoading",
// "supportLoadError", "supportEmptyConversation", "supportMessageList"), "supportComposer"
// ("supportEscalateButton", "supportAttachmentRow" with the thumbnail, "supportPhotoButton",
// "supportInput", "chatSendButton"). Modals: see close_ticket_dialog.h, chat_image_lightbox.h
// and chat_attachments.h.
class SupportChatScreen : public QWidget,
                          public ShellTabAware,
                          public SupportConversationView,
                          private SupportChatModelHost,
                          private SupportHubHost {
    Q_OBJECT
public:
    // The end of the conversation is glided to when it is at most this many viewport heights
    // away, and jumped to otherwise.
    static constexpr int kGlideToEndScreens = 2;

    explicit SupportChatScreen(bool isActive = false, QWidget *parent = nullptr);
    ~SupportChatScreen() override;

    void setTabSelected(bool selected) override;
    bool isActive() const { return mModel->isActive(); }
    bool showsConversation(const QString &providerId, const QString &ticketId) const override;

    SupportChatModel *model() const { return mModel; }
    SupportHub &hub() { return *mHub; }
    CatalogTabHeader *header() const { return mHeader; }
    QString composerText() const;
    bool composerVisible() const;
    LazyList *messageList() const { return mList; }

    // The user's actions (the composer and the header call them).
    void send();
    void showImageSourceSheet();
    void closeTicket();
    void escalate();
    void back();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildHeader();
    void buildBody();
    void buildMessageList();
    void buildComposer();
    QHBoxLayout *buildInputRow();
    void followInput();
    // SupportChatModelHost
    QCoro::Task<bool> ensureSupportAccount() override;
    void showMessage(const QString &text) override;
    QCoro::Task<bool> confirmCloseTicket() override;
    void scrollToEnd() override;
    void keepComposerFocusAfterSend() override;
    bool conversationOnScreen() const override;
    QCoro::Task<> refreshSupportTicketsList() override;
    QCoro::Task<> prefetchHubTicketStatuses(SupportOrderProviderList providers) override;
    QCoro::Task<> openOrCreatePeloraReport(QString source, std::optional<QString> contextProviderId) override;
    QString providerDisplayName(const QString &providerId) const override;
    QString providerProductTag(const QString &providerId) const override;

    // SupportHubHost
    QWidget *hubScreen() const override { return const_cast<SupportChatScreen *>(this); }
    bool hubTabActive() const override { return mModel->isActive(); }
    QList<SupportTicketSummary> hubTickets() const override { return mModel->tickets(); }
    void setHubTickets(QList<SupportTicketSummary> newestFirst) override { mModel->setTickets(std::move(newestFirst)); }
    QList<SupportOrderProvider> hubOrderProviders() const override { return mModel->orderProviders(); }
    std::optional<UserReportSummary> hubReport() const override { return mModel->report(); }
    QCoro::Task<> openChatForProvider(QString providerId, QString ticketId, std::optional<QString> statusHint,
                                      std::optional<QString> createdAtIso, std::optional<QString> tariffLabel) override;
    void beginReportConversation() override { mModel->beginReportConversation(); }
    void showReportConversation(UserReportSummary report, SupportChatMessageList messages, bool messagesLoaded) override {
        mModel->showReportConversation(std::move(report), std::move(messages), messagesLoaded);
    }
    void replaceMessagesSubscription(std::unique_ptr<SupportMessagesSubscription> subscription) override {
        mModel->replaceMessagesSubscription(std::move(subscription));
    }
    bool reportConversationShown() const override { return mModel->reportConversationShown(); }
    void showReportMessages(SupportChatMessageList messages) override { mModel->showReportMessages(messages); }

    void rebuild();
    void rebuildHubBody(bool force = false);
    QString hubSignature() const;
    void syncComposer();
    bool composerTakesFocus() const;
    // Says the replies that arrived since the last rebuild of the same conversation.
    void sayReplies(const QString &conversation, const SupportChatMessageList &messages);
    void handFocusOn();
    void syncAttachment();
    void syncSendButton();
    QCoro::Task<> pickImageFlow();

    SupportChatModel *mModel;
    std::unique_ptr<SupportHub> mHub;

    CatalogTabHeader *mHeader;
    QWidget *mBackButton;
    KitButton *mCloseButton;
    QStackedWidget *mBody;
    QWidget *mHubSlot;
    QPointer<QWidget> mHubBody;
    QString mHubSignature;
    QWidget *mLoading;
    KitStateView *mLoadError;
    KitStateView *mEmpty;
    LazyList *mList;
    LazyVectorModel<SupportChatMessage> *mListModel;
    QWidget *mComposer;
    KitButton *mEscalate;
    QWidget *mAttachmentRow;
    QWidget *mSendingNote;
    QPointer<DismissibleAttachment> mAttachment;
    std::optional<QByteArray> mAttachmentShown;
    QWidget *mPhotoButton;
    KitTextArea *mInput;
    SpringSendButton *mSend;
    bool mSyncingInput = false;
    // Where the focus was handed while the conversation loaded: it moves on to the message field
    // when that comes, unless the user has moved it meanwhile.
    QPointer<QWidget> mFocusHandedTo;
    // The focus left with a page while nothing on the new one could take it (a loading panel).
    bool mFocusWaits = false;
    bool mShowedConversation = false;
    // Which conversation shows ("report", "ticket:" and its provider; empty on the hub), and whether
    // one took another's place under the focus and has not been handed it yet.
    QString mConversationShown;
    bool mConversationSwitched = false;
    // What a screen reader was told of: replies that arrive later are said (sayReplies).
    QString mHeardConversation;
    QSet<QString> mHeardMessages; // by id (text and time where the server gave none)
    // The hub's control a conversation was opened from (its object and accessible names: the hub
    // may be built again meanwhile): the focus goes back to it with the hub.
    std::optional<std::pair<QString, QString>> mOpener;
};
