#include "support/screens/support_chat_screen.h"
#include "widgets/kit/style/app_icon.h"

#include "accounts/auth_state_notifier.h"
#include "accounts/screens/account_gate.h"
#include "catalog/catalog_controller.h"
#include "widgets/kit/pages/catalog_tab_header.h"
#include "haptics/app_haptics.h"
#include "support/support_user_tickets_listener.h"
#include "identity/firebase_bootstrap.h"
#include "navigation/app_shell_service.h"
#include "support/widgets/chat_attachments.h"
#include "support/widgets/chat_image_lightbox.h"
#include "support/widgets/chat_message_row.h"
#include "support/widgets/close_ticket_dialog.h"
#include "support/widgets/spring_send_button.h"
#include "theme/app_palette.h"
#include "utils/detach.h"
#include "utils/lazy_list_model.h"
#include "widgets/kit/style/app_physics.h"
#include "widgets/kit/lifetime/frame_callbacks.h"
#include "widgets/kit/controls/accessible_containers.h"
#include "widgets/kit/controls/focus_order.h"
#include "widgets/kit/controls/focus_ring.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_fields.h"
#include "widgets/kit/controls/screen_reader.h"
#include "widgets/kit/kit_log.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/lazy_list.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lists/state_view.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QCryptographicHash>
#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>

#include <algorithm>

namespace {

constexpr int kChatRowKind = 0;

// The screen's background, so that the stacked bodies show on the page colour.
class SupportScreenBackdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), AppPalette::of(this).background);
    }
};

// What dims the composer while a load runs: its own colour at 55 % over its controls.
class SupportComposerVeil : public QWidget {
public:
    explicit SupportComposerVeil(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("supportComposerVeil"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), withOpacity(AppPalette::of(this).surface, 0.55));
    }
};

// The composer block: surface colour with a hairline on top. It is dimmed by a veil, not an
// opacity effect: the press effects of its buttons would nest inside that one, and Qt paints a
// nested effect with a second painter on a device the first one holds.
class SupportComposerPanel : public QWidget {
public:
    SupportComposerPanel() : mVeil(new SupportComposerVeil(this)) { mVeil->hide(); }

    void setDimmed(bool dimmed) {
        mVeil->setGeometry(rect());
        mVeil->raise();
        mVeil->setVisible(dimmed);
    }

protected:
    void resizeEvent(QResizeEvent *) override { mVeil->setGeometry(rect()); }

    void paintEvent(QPaintEvent *) override {
        const AppPalette &palette = AppPalette::of(this);
        QPainter p(this);
        p.fillRect(rect(), palette.surface);
        p.fillRect(QRect(0, 0, width(), 1), palette.border);
    }

private:
    SupportComposerVeil *mVeil;
};

void supportScreenHaptic(const char *label, QCoro::Task<> pattern) {
    detachTask(lcKit(), QString::fromLatin1(label), std::move(pattern));
}

} // namespace

SupportChatScreen::SupportChatScreen(bool isActive, QWidget *parent)
    : QWidget(parent), mModel(new SupportChatModel(this, this)) {
    setObjectName(QStringLiteral("SupportChatScreen"));
    mHub = std::make_unique<SupportHub>(static_cast<SupportHubHost &>(*this));
    repaintOnThemeChange(this);

    buildHeader();
    buildBody();
    buildComposer();
    followInput();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(mHeader);
    column->addWidget(mBody, 1);
    column->addWidget(mComposer);

    connect(mModel, &SupportChatModel::changed, this, &SupportChatScreen::rebuild);
    // A kept account that comes back (or is refused) changes the signed-out page.
    connect(&AuthStateNotifier::instance(), &ObservableBase::changed, this, &SupportChatScreen::rebuild);
    // Ticket statuses decide the close button and the composer.
    connect(&SupportUserTicketsListener::instance().statusByProvider(), &ObservableBase::changed, this,
            &SupportChatScreen::rebuild);
    // Labels come from the catalogue.
    if (CatalogController *catalog = CatalogScope::maybeOf(this))
        connect(catalog, &CatalogController::changed, this, [this] { rebuildHubBody(true); rebuild(); });

    mModel->attach();
    mModel->setActive(isActive);
    rebuild();
    afterFirstFrame(this, [this] { mModel->firstFrameShown(); });
}

// The title with the back button and "Закрыть".
void SupportChatScreen::buildHeader() {
    mHeader = new CatalogTabHeader(QStringLiteral("Поддержка"), QString());
    mHeader->setObjectName(QStringLiteral("supportHeader"));
    mHeader->setIncludeTopInset(true);
    mHeader->setShowBottomBorder(true);
    auto *backButton = new KitIconButton(AppIcon::Back, KitColor::TextPrimary);
    backButton->setObjectName(QStringLiteral("supportBackButton"));
    backButton->setToolTip(QStringLiteral("К списку обращений"));
    connect(backButton, &QAbstractButton::clicked, this, &SupportChatScreen::back);
    mBackButton = backButton;
    mHeader->setLeading(backButton);
    mCloseButton = new KitButton(QStringLiteral("Закрыть"), KitButton::Variant::Text);
    mCloseButton->setObjectName(QStringLiteral("supportCloseTicketButton"));
    mCloseButton->setLabelColor(KitColor::Error);
    mCloseButton->setLabelFont(AppTypography::font(FontRole::Text, 15, 600));
    connect(mCloseButton, &QAbstractButton::clicked, this, &SupportChatScreen::closeTicket);
    mHeader->setTrailing(mCloseButton);
}

// The hub, the loading, error and empty views and the message list, one shown at a time.
void SupportChatScreen::buildBody() {
    mBody = new QStackedWidget;
    mBody->setObjectName(QStringLiteral("supportBody"));
    mHubSlot = new QWidget;
    mHubSlot->setObjectName(QStringLiteral("supportHubSlot"));
    auto *hubSlotLayout = new QVBoxLayout(mHubSlot);
    hubSlotLayout->setContentsMargins(0, 0, 0, 0);
    auto *loading = new KitStateView;
    loading->setObjectName(QStringLiteral("supportLoading"));
    loading->setLoading();
    mLoading = loading;
    mLoadError = new KitStateView;
    mLoadError->setObjectName(QStringLiteral("supportLoadError"));
    connect(mLoadError, &KitStateView::retryRequested, this,
            [this] { runGuarded(this, "SupportChatModel.retry", mModel->retry()); });
    mEmpty = new KitStateView;
    mEmpty->setObjectName(QStringLiteral("supportEmptyConversation"));
    // What an empty conversation says stands where its messages would, read as they are: a Tab
    // stop whose name is its text.
    mEmpty->setFocusPolicy(Qt::StrongFocus);
    KitAccessibleContainers::setRole(mEmpty, QAccessible::StaticText);
    KitFocusRing::drawOver(mEmpty);
    buildMessageList();
    for (QWidget *w : {mHubSlot, mLoading, static_cast<QWidget *>(mLoadError), static_cast<QWidget *>(mEmpty),
                       static_cast<QWidget *>(mList)})
        mBody->addWidget(w);
}

void SupportChatScreen::buildMessageList() {
    mList = new LazyList;
    mList->setObjectName(QStringLiteral("supportMessageList"));
    // Narrowed, the bubbles wrap taller: the newest message stays in view.
    mList->setKeepEndOnResize(true);
    mList->setContentPadding(QMargins(16, 12, 16, 4));
    mListModel = new LazyVectorModel<SupportChatMessage>([](const SupportChatMessage &) { return kChatRowKind; },
                                                         [](const SupportChatMessage &m) { return m.id; }, this);
    mList->setRowKind<ChatMessageRow>(
        kChatRowKind,
        [this](ChatMessageRow *row, int index) {
            row->setMessage(mListModel->at(index));
            if (!row->property("supportWired").toBool()) {
                row->setProperty("supportWired", true);
                connect(row, &ChatMessageRow::imageTapped, this,
                        [this](const QUrl &url) { openChatImageLightbox(this, url.toString()); });
            }
        },
        80);
    mList->setModel(mListModel);
}

// The escalation button, the photo to be sent, and the input row.
void SupportChatScreen::buildComposer() {
    mComposer = new SupportComposerPanel;
    mComposer->setObjectName(QStringLiteral("supportComposer"));
    MessageBar::keepClear(mComposer);
    auto *composerColumn = new QVBoxLayout(mComposer);
    composerColumn->setContentsMargins(12, 8, 12, 10);
    composerColumn->setSpacing(6);
    mEscalate = new KitButton(QStringLiteral("Провайдер не помог → ThePelora"), KitButton::Variant::Text);
    mEscalate->setObjectName(QStringLiteral("supportEscalateButton"));
    mEscalate->setIconGlyph(AppIcon::Report);
    mEscalate->setLabelFont(AppTypography::font(FontRole::Text, 13, 600));
    connect(mEscalate, &QAbstractButton::clicked, this, &SupportChatScreen::escalate);
    composerColumn->addWidget(mEscalate, 0, Qt::AlignLeft);

    mAttachmentRow = new QWidget;
    mAttachmentRow->setObjectName(QStringLiteral("supportAttachmentRow"));
    auto *attachmentLayout = new QHBoxLayout(mAttachmentRow);
    attachmentLayout->setContentsMargins(0, 0, 0, 0);
    attachmentLayout->setSpacing(10);
    auto *attachmentText = new KitLabel(QStringLiteral("Фото будет отправлено"),
                                        KitLabel::style(FontRole::Text, 13, 400, KitColor::TextSecondary));
    attachmentLayout->addWidget(attachmentText, 1);
    composerColumn->addWidget(mAttachmentRow);

    // A send can wait long for its answer: the composer is empty by then, so this says it goes.
    auto *sendingNote = new KitLabel(QStringLiteral("Отправляется…"),
                                     KitLabel::style(FontRole::Text, 13, 400, KitColor::TextSecondary));
    sendingNote->setObjectName(QStringLiteral("supportSendingNote"));
    sendingNote->setAccessibleName(QStringLiteral("Сообщение отправляется"));
    sendingNote->hide();
    mSendingNote = sendingNote;
    composerColumn->addWidget(mSendingNote);

    composerColumn->addLayout(buildInputRow());
}

// The photo button, the message field and the send button.
QHBoxLayout *SupportChatScreen::buildInputRow() {
    auto *inputRow = new QHBoxLayout;
    inputRow->setSpacing(8);
    auto *photo = new KitIconButton(AppIcon::Camera, KitColor::TextSecondary);
    photo->setObjectName(QStringLiteral("supportPhotoButton"));
    photo->setToolTip(QStringLiteral("Фото"));
    connect(photo, &QAbstractButton::clicked, this, &SupportChatScreen::showImageSourceSheet);
    mPhotoButton = photo;
    inputRow->addWidget(new PhysicsPressSquash(photo), 0, Qt::AlignBottom);
    mInput = new KitTextArea;
    mInput->setObjectName(QStringLiteral("supportInput"));
    mInput->setGrowingLines(1, 5);
    inputRow->addWidget(mInput, 1);
    mSend = new SpringSendButton;
    mSend->setEnabled(false); // the composer starts empty
    connect(mSend, &SpringSendButton::sendRequested, this, &SupportChatScreen::send);
    inputRow->addWidget(mSend, 0, Qt::AlignBottom);
    return inputRow;
}

// The message field and the model's input follow each other; Ctrl+Enter sends.
void SupportChatScreen::followInput() {
    connect(mInput, &KitFieldBase::textChanged, this, [this](const QString &text) {
        if (!mSyncingInput)
            mModel->setInput(text);
        syncSendButton();
    });
    connect(mInput, &KitFieldBase::submitted, this, [this] { send(); });
    connect(mModel, &SupportChatModel::inputChanged, this, [this](const QString &text) {
        if (mInput->text() == text)
            return;
        mSyncingInput = true;
        mInput->setText(text);
        mInput->editor()->moveCursor(QTextCursor::End);
        mSyncingInput = false;
        syncSendButton();
    });
}

SupportChatScreen::~SupportChatScreen() { mModel->dispose(); }

bool SupportChatScreen::event(QEvent *event) {
    // Reaches the screen with its window's activation while it is shown.
    if (event->type() == QEvent::WindowActivate && mModel)
        mModel->windowActivated();
    return QWidget::event(event);
}

namespace {

QString spokenName(QWidget *widget) {
    const QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : widget->accessibleName();
}

} // namespace

void SupportChatScreen::keyPressEvent(QKeyEvent *event) {
    // A conversation is a page of its own to the user: Escape (and the window's back keys) go
    // back to the list of tickets, as the header's back button does.
    if (Navigator::isBackKey(event) && !mBackButton->isHidden()) {
        event->accept();
        back();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SupportChatScreen::setTabSelected(bool selected) {
    const bool was = mModel->isActive();
    mModel->setActive(selected);
    if (selected && !was && SupportChatModel::authenticated()) {
        afterCurrentFrame(this, [this] {
            if (mModel->isActive())
                runGuarded(this, "SupportChatModel.enterSupportTab", mModel->enterSupportTab());
        });
    }
    rebuild();
}

QString SupportChatScreen::composerText() const { return mInput->text(); }

bool SupportChatScreen::composerVisible() const { return !mComposer->isHidden(); }

// ---- drawing the model ----------------------------------------------------------------------

QString SupportChatScreen::hubSignature() const {
    // What the hub bodies are built from: rebuilt only when one of these changed.
    QCryptographicHash hash(QCryptographicHash::Md5);
    auto add = [&hash](const QString &s) {
        hash.addData(s.toUtf8());
        hash.addData(QByteArrayView("\x1f", 1));
    };
    add(SupportChatModel::authenticated()                    ? QStringLiteral("in")
        : FirebaseBootstrap::restoringStoredSession() ? QStringLiteral("restoring")
                                                      : QStringLiteral("out"));
    add(mModel->isGuest() ? QStringLiteral("guest") : QStringLiteral("full"));
    for (const SupportTicketSummary &t : mModel->tickets()) {
        add(t.ticketId);
        add(t.providerId);
        add(t.status);
        add(t.createdAt.value_or(QString()));
        add(t.tariffLabel.value_or(QString()));
    }
    for (const SupportOrderProvider &p : mModel->orderProviders())
        add(p.providerId);
    if (const auto &report = mModel->report()) {
        add(report->reportId);
        add(report->status);
    }
    return QString::fromLatin1(hash.result().toHex());
}

void SupportChatScreen::rebuildHubBody(bool force) {
    const QString signature = hubSignature();
    if (!force && mHubBody && signature == mHubSignature)
        return;
    mHubSignature = signature;
    if (mHubBody) {
        mHubSlot->layout()->removeWidget(mHubBody);
        mHubBody->hide();
        mHubBody->deleteLater();
    }
    mHubBody = SupportChatModel::authenticated() ? mHub->buildHubBody() : mHub->buildSignedOutBody();
    if (mHubBody)
        mHubSlot->layout()->addWidget(mHubBody);
}

void SupportChatScreen::rebuild() {
    const SupportChatModel::View view = mModel->view();
    const bool inConversation = mModel->inConversation() && SupportChatModel::authenticated();

    QWidget *page = mList;
    switch (view) {
    case SupportChatModel::View::SignedOut:
    case SupportChatModel::View::Hub:
        rebuildHubBody();
        page = mHubSlot;
        break;
    case SupportChatModel::View::HubLoading:
    case SupportChatModel::View::ConversationLoading:
        page = mLoading;
        break;
    case SupportChatModel::View::HubError:
    case SupportChatModel::View::ConversationError:
        mLoadError->setError({.title = QStringLiteral("Не удалось загрузить"), .text = mModel->loadError()});
        page = mLoadError;
        break;
    case SupportChatModel::View::Conversation:
        if (mModel->messages().isEmpty()) {
            mEmpty->setEmpty({.title = mModel->emptyTitle(), .text = mModel->emptyText()});
            mEmpty->setAccessibleName(mModel->emptyTitle() + QStringLiteral(". ") + mModel->emptyText());
            page = mEmpty;
        }
        break;
    }

    // Focus on what goes away here (the page left, the header's buttons and the composer of a
    // conversation left) would be moved by Qt along the chain and by the stack onto the new page,
    // a blank loading panel included, and a screen reader would read each: it is taken off first
    // and handed on once the new page shows. A conversation that opens takes it too, as a page
    // that opens does, unless it is elsewhere in the window.
    QWidget *focused = QApplication::focusWidget();
    const bool opens = inConversation && !mShowedConversation && isVisible() && (!focused || isAncestorOf(focused));
    if (opens) {
        mOpener.reset();
        if (focused && mHubSlot->isAncestorOf(focused))
            mOpener = std::pair(focused->objectName(), spokenName(focused));
    }
    // Another conversation that takes this one's place (the report a ticket was handed to) is a
    // page that opens too, and is heard by what it shows first.
    const QString conversation = !inConversation ? QString()
                                 : mModel->reportMode() ? QStringLiteral("report")
                                                        : QStringLiteral("ticket:") + mModel->activeProviderId().value_or(QString());
    const bool switched = inConversation && mShowedConversation && conversation != mConversationShown && focused &&
                          isAncestorOf(focused);
    mConversationShown = conversation;
    if (switched)
        mConversationSwitched = true;
    else if (!inConversation)
        mConversationSwitched = false;
    mShowedConversation = inConversation;
    const bool focusGoes =
        opens || switched || (focused && ((page != mBody->currentWidget() && mBody->currentWidget()->isAncestorOf(focused)) ||
                              (focused == mBackButton && !inConversation) ||
                              (focused == mCloseButton && !mModel->ticketActionsShown()) ||
                              (mComposer->isAncestorOf(focused) && !mModel->composerShown())));
    if (focusGoes && focused)
        focused->clearFocus();

    mHeader->setSubtitle(mModel->headerSubtitle());
    mBackButton->setVisible(inConversation);
    mCloseButton->setVisible(mModel->ticketActionsShown());
    mBody->setCurrentWidget(page);
    const SupportChatMessageList &messages = mModel->messages();
    sayReplies(conversation, messages);
    mListModel->setItems(std::vector<SupportChatMessage>(messages.begin(), messages.end()));
    syncComposer();

    if (mFocusWaits && QApplication::focusWidget())
        mFocusWaits = false; // given elsewhere meanwhile
    if (focusGoes || mFocusWaits) {
        handFocusOn();
    } else if (!mModel->inConversation()) {
        mFocusHandedTo = nullptr;
    } else if (mFocusHandedTo && composerTakesFocus()) {
        // The conversation has come in while the focus waited on its first control.
        if (QApplication::focusWidget() == mFocusHandedTo)
            mInput->setFocus(Qt::OtherFocusReason);
        mFocusHandedTo = nullptr;
    }
}

void SupportChatScreen::sayReplies(const QString &conversation, const SupportChatMessageList &messages) {
    // Only what arrives in a conversation already shown: a conversation that opens is read from
    // its list, not said aloud message by message.
    const auto key = [](const SupportChatMessage &m) {
        return m.id.isEmpty() ? m.text + QChar(0x1f) + QString::number(m.createdAt.microsSinceEpoch()) : m.id;
    };
    const bool sameConversation = !conversation.isEmpty() && conversation == mHeardConversation;
    const QSet<QString> heard = std::exchange(mHeardMessages, {});
    for (const SupportChatMessage &m : messages)
        mHeardMessages.insert(key(m));
    mHeardConversation = conversation;
    if (!sameConversation || heard.isEmpty())
        return;
    QStringList replies;
    for (const SupportChatMessage &m : messages) {
        if (!m.fromUser && !heard.contains(key(m)))
            replies << (m.text.trimmed().isEmpty() && m.imageUrl ? QStringLiteral("Фото") : m.text);
    }
    // A few replies are read one by one; a conversation that came back whole is told by its count.
    constexpr qsizetype kSaidOneByOne = 3;
    if (replies.size() > kSaidOneByOne) {
        ScreenReader::announce(this, QStringLiteral("Новых ответов: %1. Последний: %2").arg(replies.size()).arg(replies.last()));
        return;
    }
    for (const QString &text : replies)
        ScreenReader::announce(this, QStringLiteral("Ответ: ") + text);
}

bool SupportChatScreen::composerTakesFocus() const {
    return mModel->inConversation() && !mComposer->isHidden() && mInput->isEnabled();
}

void SupportChatScreen::handFocusOn() {
    // A conversation opens on its message field; until the field takes input (a load runs), and
    // on the hub, on the first control, as a page that opens does.
    mFocusHandedTo = nullptr;
    mFocusWaits = false;
    if (mConversationSwitched) {
        // Nothing of the loading panel is read (nor a header button the focus would wait on):
        // the focus comes with what the conversation shows.
        if (mBody->currentWidget() == mLoading) {
            mFocusWaits = true;
            return;
        }
        mConversationSwitched = false;
        if (mBody->currentWidget() == mEmpty) {
            mEmpty->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    if (composerTakesFocus()) {
        mInput->setFocus(Qt::OtherFocusReason);
        return;
    }
    const QList<QWidget *> stops = KitFocusOrder::stops(this);
    if (!mModel->inConversation() && mOpener) {
        for (QWidget *stop : stops) {
            if (stop->objectName() == mOpener->first && spokenName(stop) == mOpener->second) {
                stop->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
    }
    if (stops.isEmpty()) {
        mFocusWaits = true; // only a loading panel shows: no one has it until a control comes
        return;
    }
    stops.first()->setFocus(Qt::OtherFocusReason);
    if (mModel->inConversation())
        mFocusHandedTo = stops.first();
}

void SupportChatScreen::syncComposer() {
    const bool shown = mModel->composerShown();
    mComposer->setVisible(shown);
    AppShellService::instance().supportConversationShown().setValue(shown);
    if (!shown)
        return;
    mEscalate->setVisible(mModel->ticketActionsShown());
    const bool loading = mModel->loading();
    mInput->setPlaceholder(loading ? QStringLiteral("Загрузка…") : QStringLiteral("Сообщение..."));
    // While a load runs the block is dimmed and takes no input.
    static_cast<SupportComposerPanel *>(mComposer)->setDimmed(loading);
    mComposer->setAttribute(Qt::WA_TransparentForMouseEvents, loading);
    mInput->setEnabled(!loading);
    mSendingNote->setVisible(mModel->sendingCount() > 0);
    syncAttachment();
}

// Sending needs a text or a photo: with neither the button is disabled (and heard so). When it
// had the focus, the focus goes to the message field rather than on down the page.
void SupportChatScreen::syncSendButton() {
    const bool can = !mInput->text().trimmed().isEmpty() || mModel->pendingImage().has_value();
    if (can == mSend->isEnabled())
        return;
    if (!can && mSend->hasFocus() && mInput->isEnabled())
        mInput->setFocus(Qt::OtherFocusReason);
    mSend->setEnabled(can);
}

void SupportChatScreen::syncAttachment() {
    syncSendButton();
    const std::optional<QByteArray> &pending = mModel->pendingImage();
    mAttachmentRow->setVisible(pending.has_value());
    if (pending == mAttachmentShown && (mAttachment || !pending))
        return;
    mAttachmentShown = pending;
    if (mAttachment)
        mAttachment->deleteLater();
    if (!pending)
        return;
    mAttachment = new DismissibleAttachment(*pending, QColor::fromRgba(kDestructiveRed));
    mAttachment->setObjectName(QStringLiteral("supportAttachment"));
    connect(mAttachment, &DismissibleAttachment::removeRequested, this, [this] { mModel->removePendingImage(); });
    static_cast<QHBoxLayout *>(mAttachmentRow->layout())->insertWidget(0, mAttachment);
    // The preview sits beside the field the focus stays in.
    ScreenReader::announce(this, QStringLiteral("Фото прикреплено"));
}

// ---- actions --------------------------------------------------------------------------------

void SupportChatScreen::send() {
    mModel->setInput(mInput->text());
    runGuarded(this, "SupportChatModel.send", mModel->send());
}

void SupportChatScreen::showImageSourceSheet() { runGuarded(this, "SupportChatScreen.pickImage", pickImageFlow()); }

QCoro::Task<> SupportChatScreen::pickImageFlow() {
    WidgetGuard guard(this);
    const std::optional<ChatImageSource> source = co_await showChatImageSourceSheet(this);
    if (!source || !guard)
        co_return;
    const bool allowed = co_await ensurePickImagePermission(this, *source);
    if (!allowed || !guard)
        co_return;
    const std::optional<QByteArray> bytes = co_await pickChatImage(this, *source);
    if (!bytes || !guard)
        co_return;
    mModel->setPendingImage(*bytes);
    // What comes next is the message that goes with the photo, or its send.
    if (composerTakesFocus())
        mInput->setFocus(Qt::OtherFocusReason);
}

void SupportChatScreen::closeTicket() {
    supportScreenHaptic("AppHaptics.uiSecondaryTap", AppHaptics::uiSecondaryTap());
    runGuarded(this, "SupportChatModel.confirmCloseTicket", mModel->confirmCloseTicket());
}

void SupportChatScreen::escalate() { runGuarded(this, "SupportChatModel.escalateActiveTicket", mModel->escalateActiveTicket()); }

void SupportChatScreen::back() {
    supportScreenHaptic("AppHaptics.characterWallBeyond", AppHaptics::characterWallBeyond());
    mModel->backToSupportHub();
}

// ---- the model's host -----------------------------------------------------------------------

QCoro::Task<bool> SupportChatScreen::ensureSupportAccount() { return ::ensureSupportAccount(this); }

void SupportChatScreen::showMessage(const QString &text) {
    if (isMounted(this))
        MessageBar::show(this, text);
}

QCoro::Task<bool> SupportChatScreen::confirmCloseTicket() { return showCloseTicketDialog(this); }

void SupportChatScreen::scrollToEnd() {
    afterCurrentFrame(this, [this] {
        mList->layoutNow();
        // A short way glides; a long one (a conversation opened or replaced) is jumped: gliding
        // through thousands of messages builds a screenful of bubbles at every tick, most of a
        // frame each, and shows nothing but a blur.
        const QScrollBar *bar = mList->verticalScrollBar();
        const bool near = bar->maximum() - bar->value() <= kGlideToEndScreens * mList->viewport()->height();
        mList->scrollToEnd(near);
    });
}

void SupportChatScreen::keepComposerFocusAfterSend() {
    // A phone drops its keyboard after a send; on a desktop the next message is typed in the same
    // field, so the focus stays there (and comes there from the send button).
    QWidget *focused = QApplication::focusWidget();
    if (composerTakesFocus() && (!focused || focused == this || isAncestorOf(focused)))
        mInput->setFocus(Qt::OtherFocusReason);
}

bool SupportChatScreen::conversationOnScreen() const {
    const QWidget *top = window();
    return isVisible() && top && !top->isMinimized() && top->isActiveWindow() && mModel->inConversation();
}

QCoro::Task<> SupportChatScreen::refreshSupportTicketsList() { return mHub->refreshSupportTicketsList(); }

QCoro::Task<> SupportChatScreen::prefetchHubTicketStatuses(SupportOrderProviderList providers) {
    return mHub->prefetchHubTicketStatuses(std::move(providers));
}

QCoro::Task<> SupportChatScreen::openOrCreatePeloraReport(QString source, std::optional<QString> contextProviderId) {
    return mHub->openOrCreatePeloraReport(std::move(source), std::move(contextProviderId));
}

bool SupportChatScreen::showsConversation(const QString &providerId, const QString &ticketId) const {
    if (!mModel->isActive() || !mModel->inConversation() || mModel->reportMode() || !isVisible())
        return false;
    if (mModel->activeProviderId().value_or(QString()) != providerId)
        return false;
    // The conversation binds its ticket with its first answer; until then the provider decides.
    const QString shownTicket = SupportChatService::instance().ticketId().value_or(QString());
    return shownTicket.isEmpty() || ticketId.isEmpty() || shownTicket == ticketId;
}

QString SupportChatScreen::providerDisplayName(const QString &providerId) const {
    return mHub->providerDisplayName(providerId, this);
}

QString SupportChatScreen::providerProductTag(const QString &providerId) const {
    return mHub->providerProductTag(providerId, this);
}

QCoro::Task<> SupportChatScreen::openChatForProvider(QString providerId, QString ticketId, std::optional<QString> statusHint,
                                                     std::optional<QString> createdAtIso, std::optional<QString> tariffLabel) {
    SupportTicketHints hints{std::move(statusHint), std::move(createdAtIso), std::move(tariffLabel)};
    return mModel->openChatForProvider(std::move(providerId), std::move(ticketId), std::move(hints));
}

#include "moc_support_chat_screen.cpp"
