/*
 * Drives the support chat's widgets as a user would and checks what they show, emit and pulse: the
 * attachment thumbnail, the send button, message bubbles and rows, the close-ticket card, the
 * image viewer and photo picking. The fixture puts a virtual clock and a haptics recorder under
 * each test, so long presses and pulses need no real waiting. Animations are moved by hand with
 * setCurrentTime(). Modal questions are either answered ahead through ModalAnswers or clicked as
 * real widgets, and their coroutines are then finished with runTask(). Image loads do run on the
 * event loop, so those tests poll with waitUntil().
 */
#include "window_clicks.h"
#include "app/widgets/kit/themed_host.h"
#include "fakes/fake_camera_scanner.h"
#include "fakes/recording_haptics.h"
#include "fakes/virtual_clock.h"
#include "image_routes.h"
#include "test_support.h"

#include "haptics/app_haptics.h"
#include "support/widgets/chat_attachments.h"
#include "support/widgets/chat_bubble_text.h"
#include "support/widgets/chat_image_lightbox.h"
#include "support/widgets/chat_message_bubble.h"
#include "support/widgets/chat_message_row.h"
#include "support/widgets/close_ticket_dialog.h"
#include "support/widgets/spring_send_button.h"
#include "utils/lazy_list_model.h"
#include "utils/modal_answers.h"
#include "widgets/kit/lists/lazy_list.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/images/network_image.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QBuffer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVariantAnimation>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtGui/QClipboard>
#include <QtGui/QImageWriter>
#include <QtGui/QInputMethodEvent>
#include <QtWidgets/QScrollBar>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

// The virtual clock starts here and the recorder subtracts it again, so pulse times count from 0
// at the start of a test.
constexpr qint64 kChatViewsClockStart = 1'700'000'000'000;

// Encodes a one-colour picture in memory, so that tests have valid PNG bytes without a file on
// disk.
QByteArray chatViewsPng(QSize size = {80, 60}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

class ChatViewsTest : public ::testing::Test {
protected:
    // Haptics are switched on for each test because one of them switches them off. The clear()
    // comes last, so a pulse recorded during the setup can't end up in a test's counts.
    void SetUp() override {
        haptics = RecordingHaptics::install([this] { return clock->nowMs() - kChatViewsClockStart; });
        runTask(AppHaptics::setEnabled(true));
        haptics->clear();
    }
    // Keeps the strength and drops the time: a pulse such as "medium@120" becomes "medium". Other
    // kinds, "light" among them, are left out, so a test that needs those reads pulses() itself.
    QStringList impacts() const {
        QStringList out;
        for (const QString &p : haptics->pulses())
            if (p.startsWith(QLatin1String("medium")) || p.startsWith(QLatin1String("heavy")) ||
                p.startsWith(QLatin1String("selection")))
                out << p.section(QLatin1Char('@'), 0, 0);
        return out;
    }

    // Declared before haptics, so it is built first and destroyed last; the recorder's time
    // function reads it through the fixture.
    ScopedVirtualClock clock{kChatViewsClockStart};
    std::shared_ptr<RecordingHaptics> haptics;
};

} // namespace

// ---- the attachment thumbnail ----

TEST_F(ChatViewsTest, AttachmentArmsOnlyBeyondThirtyPercentOfTheWindowAndDisarmsAtIt) {
    QWidget window;
    window.resize(400, 200); // threshold 120
    auto *thumb = new DismissibleAttachment(chatViewsPng(), Qt::red, &window);
    ASSERT_DOUBLE_EQ(thumb->threshold(), 120.0);
    QSignalSpy removed(thumb, &DismissibleAttachment::removeRequested);

    struct Step { qreal dx; bool armed; };
    // The running totals are 60, 120, 121, 120, 121, -121 and -119. Exactly 120 does not arm, 121
    // does, and the side makes no difference. The step of -242 goes from 121 to -121 in one
    // update, so the thumbnail never passes through the unarmed range and must not pulse again.
    const Step steps[] = {{60, false}, {60, false}, {1, true}, {-1, false}, {1, true}, {-242, true}, {2, false}};
    qreal total = 0;
    for (const Step &s : steps) {
        thumb->dragUpdate(s.dx);
        total += s.dx;
        EXPECT_EQ(thumb->isArmed(), s.armed) << "at " << total;
    }
    // Past, back, past again (crossing to the far side while armed is no new arming).
    EXPECT_EQ(impacts(), (QStringList{"medium", "medium"}));

    thumb->dragEnd(); // not armed at -121 + 2 = -119: it jumps back
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(thumb->dragDx(), 0);

    // The jump back has set the offset to 0, so this single update lands on -121, arms the
    // thumbnail afresh and gives the third pulse. Ending the drag while armed is what asks for the
    // removal.
    thumb->dragUpdate(-121);
    EXPECT_TRUE(thumb->isArmed());
    thumb->dragEnd();
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(impacts(), (QStringList{"medium", "medium", "medium"}));
}

TEST_F(ChatViewsTest, AttachmentPlaysNoImpactWithHapticsOffAndIgnoresVerticalDrags) {
    runTask(AppHaptics::setEnabled(false));
    haptics->clear();
    QWidget window;
    window.resize(400, 200);
    auto *thumb = new DismissibleAttachment(chatViewsPng(), Qt::red, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    thumb->dragUpdate(200);
    EXPECT_TRUE(thumb->isArmed());
    EXPECT_TRUE(impacts().isEmpty());
    // Brings the offset back from 200 to 0, so the mouse drag below starts unarmed and its
    // dragDx() can be compared with 0.
    thumb->dragUpdate(-200);

    // A drag that starts vertically is not the thumbnail's, however far it goes sideways later.
    QSignalSpy removed(thumb, &DismissibleAttachment::removeRequested);
    const QPoint start = thumb->thumbRect().center();
    QTest::mousePress(thumb, Qt::LeftButton, {}, start);
    // The move is built by hand with no button as its cause and the left one as held, which is how
    // Qt reports a move during a drag. Its 20 px straight down are what settle the direction.
    QMouseEvent down(QEvent::MouseMove, QPointF(start + QPoint(0, 20)), thumb->mapToGlobal(QPointF(start + QPoint(0, 20))),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(thumb, &down);
    // 300 px sideways is far past the threshold of 120 for a 400 px window. An offset that still
    // reads 0 therefore shows that the first move decided the matter, not the distance.
    QMouseEvent side(QEvent::MouseMove, QPointF(start + QPoint(300, 20)),
                     thumb->mapToGlobal(QPointF(start + QPoint(300, 20))), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(thumb, &side);
    QTest::mouseRelease(thumb, Qt::LeftButton, {}, start + QPoint(300, 20));
    EXPECT_EQ(thumb->dragDx(), 0);
    EXPECT_EQ(removed.count(), 0);

    // The badge removes with a tap.
    ASSERT_TRUE(WindowClicks::tapAt(thumb, thumb->badgeRect().center()));
    EXPECT_EQ(removed.count(), 1);
}

// ---- the send button ----

TEST_F(ChatViewsTest, SendButtonSendsOnClickAndOnReleaseOfALongPressChargedOnlyAfter400ms) {
    // heldAfterLongPress counts from the end of the long press, not from the mouse press. At 399
    // ms the charge is one millisecond short and there is no "heavy" pulse; at 400 ms it is
    // reached and "heavy" follows "medium".
    struct Case { const char *name; qint64 heldAfterLongPress; bool charged; QStringList impacts; };
    const Case cases[] = {
        {"released before the charge", 399, false, {"medium"}},
        {"held past the charge", 400, true, {"medium", "heavy"}},
    };
    for (const Case &c : cases) {
        haptics->clear();
        SpringSendButton button;
        button.show();
        QSignalSpy sent(&button, &SpringSendButton::sendRequested);
        const QPoint centre = button.rect().center();
        QTest::mousePress(&button, Qt::LeftButton, {}, centre);
        // Timers run on the virtual clock, so this reaches the long press at once. The charge time
        // is added in a second step, which keeps the two limits apart.
        clock->advance(SpringSendButton::kLongPressMs);
        EXPECT_TRUE(button.isPressed()) << c.name;
        clock->advance(c.heldAfterLongPress);
        EXPECT_EQ(button.isCharged(), c.charged) << c.name;
        EXPECT_EQ(sent.count(), 0) << c.name;
        // The spy was still at 0 while the button was held, charged or not, so the message goes
        // out on the release, and once.
        QTest::mouseRelease(&button, Qt::LeftButton, {}, centre);
        EXPECT_EQ(sent.count(), 1) << c.name;
        EXPECT_FALSE(button.isPressed());
        EXPECT_FALSE(button.isCharged());
        clock->advance(1000); // a cancelled charge never fires
        EXPECT_EQ(impacts(), c.impacts) << c.name;
    }

    SpringSendButton button;
    button.show();
    QSignalSpy sent(&button, &SpringSendButton::sendRequested);
    // The virtual clock stands still between press and release, so this is a plain click that
    // never becomes a long press. It must send once as well, not once for the press and once for
    // the click.
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_EQ(sent.count(), 1);
    EXPECT_FALSE(button.isPressed());
}

// ---- bubbles ----

TEST_F(ChatViewsTest, BubblesSitOnTheirSideAndOwnOnesSlideIn) {
    QWidget window;
    window.resize(400, 300);
    auto *own = new ChatMessageRow(&window);
    own->setMessage({.id = QStringLiteral("m1"), .text = QStringLiteral("Привет"), .fromUser = true});
    auto *other = new ChatMessageRow(&window);
    other->setMessage({.id = QStringLiteral("m2"), .text = QStringLiteral("Здравствуйте"), .fromUser = false});
    // A row's height depends on its width, so the height is asked for at the same 400 px that the
    // row is then given.
    own->setGeometry(0, 0, 400, own->heightForWidth(400));
    other->setGeometry(0, 100, 400, other->heightForWidth(400));
    EXPECT_EQ(own->objectName(), QStringLiteral("cloud-m1"));

    // Read straight after setMessage(), before the animation has had time to move, hence the full
    // distance within half a pixel. The other side's row has no offset at all.
    EXPECT_NEAR(own->slideOffset(), ChatMessageRow::kSlideDistance, 0.5);
    EXPECT_EQ(other->slideOffset(), 0);
    EXPECT_EQ(other->bubble()->x(), 0);
    // Jumps to the end of the slide instead of waiting for it. QRect::right() is x + width - 1, so
    // 399 means that the bubble touches the right edge of a 400 px row.
    own->slideAnimation()->setCurrentTime(ChatMessageRow::kSlideMs);
    EXPECT_EQ(own->bubble()->geometry().right(), 399);

    // Reused for another own message: it slides in again.
    own->setMessage({.id = QStringLiteral("m3"), .text = QStringLiteral("Ещё"), .fromUser = true});
    EXPECT_NEAR(own->slideOffset(), ChatMessageRow::kSlideDistance, 0.5);

    // Never wider than 82 % of the row.
    auto *longOne = new ChatMessageRow(&window);
    // 400 letters without a break would want far more than the row. 82 % of 400 px is 328 px, the
    // limit checked below.
    longOne->setMessage({.id = QStringLiteral("m4"), .text = QString(400, QLatin1Char('x')) + QStringLiteral(" y"), .fromUser = false});
    longOne->setGeometry(0, 200, 400, longOne->heightForWidth(400));
    EXPECT_LE(longOne->bubble()->width(), 328);
}

// A row the list binds again shows the new message as a fresh one would: its text, its height
// at the row's width, an image or a "Показать ещё" where the new one has them. A bubble of
// text only keeps its views for another text of the same kind.
TEST_F(ChatViewsTest, ARowBoundAgainShowsTheNewMessageWhole) {
    ThemedHost host(ThemeMode::Light);
    host.window.resize(440, 700);
    auto *row = host.add(new ChatMessageRow);
    auto *fresh = host.add(new ChatMessageRow);
    host.show();
    const QString longWords = QStringLiteral("Здравствуйте! ").repeated(40);
    const QString plain = QStringLiteral("Лог подключения: ").repeated(200); // past kPlainTextFrom
    // sameBubble tells whether the row may keep the bubble it has. It is true only between two
    // texts of one kind on one side; a change between short and plain text, a change of side, an
    // image or a "show more" on either end needs a new bubble.
    const struct {
        const char *name;
        SupportChatMessage message;
        bool sameBubble;
    } steps[] = {
        {"first", {.id = QStringLiteral("a"), .text = QStringLiteral("Коротко"), .fromUser = false}, false},
        {"longer text", {.id = QStringLiteral("b"), .text = longWords, .fromUser = false}, true},
        {"back to short", {.id = QStringLiteral("c"), .text = QStringLiteral("Ок"), .fromUser = false}, true},
        {"plain text", {.id = QStringLiteral("p1"), .text = plain, .fromUser = false}, false},
        {"plain again", {.id = QStringLiteral("p2"), .text = plain + QStringLiteral("конец"), .fromUser = false}, true},
        {"short after plain", {.id = QStringLiteral("p3"), .text = QStringLiteral("Ок"), .fromUser = false}, false},
        {"own side", {.id = QStringLiteral("d"), .text = QStringLiteral("Спасибо"), .fromUser = true}, false},
        {"own again", {.id = QStringLiteral("d2"), .text = QStringLiteral("Спасибо большое, всё работает"), .fromUser = true}, true},
        {"an image", {.id = QStringLiteral("e"), .text = QStringLiteral("Фото"), .fromUser = true, .imageUrl = QStringLiteral("http://127.0.0.1:9/x.png")}, false},
        {"text after an image", {.id = QStringLiteral("f"), .text = QStringLiteral("Без фото"), .fromUser = true}, false},
        {"more than one step", {.id = QStringLiteral("g"), .text = QString(ChatMessageBubble::kShownTextStep + 10, QLatin1Char('x')), .fromUser = true}, false},
        {"plain after a step", {.id = QStringLiteral("h"), .text = QStringLiteral("Снова коротко"), .fromUser = true}, false},
    };
    for (const auto &step : steps) {
        // A QPointer, since setMessage() may delete the old bubble. It then turns null and the
        // comparison below is false, even if the new bubble happens to be allocated at the old
        // address.
        const QPointer<ChatMessageBubble> before = row->bubble();
        row->setMessage(step.message);
        fresh->setMessage(step.message);
        EXPECT_EQ(before && row->bubble() == before.data(), step.sameBubble) << step.name;
        ChatMessageBubble *bubble = row->bubble();
        EXPECT_EQ(bubble->text(), step.message.text) << step.name;
        EXPECT_EQ(bubble->shownText(), fresh->bubble()->shownText()) << step.name;
        EXPECT_EQ(bubble->fromUser(), step.message.fromUser) << step.name;
        EXPECT_EQ(bool(bubble->image()), step.message.imageUrl.has_value()) << step.name;
        // The long step is 10 characters over kShownTextStep. The step after it is short again,
        // which checks that the button goes away with the text that needed it.
        EXPECT_EQ(bool(bubble->findChild<QWidget *>(QStringLiteral("chatBubbleMore"))),
                  bool(fresh->bubble()->findChild<QWidget *>(QStringLiteral("chatBubbleMore")))) << step.name;
        EXPECT_EQ(row->heightForWidth(400), fresh->heightForWidth(400)) << step.name;
        EXPECT_EQ(row->sizeHint(), fresh->sizeHint()) << step.name;
        // Offsets and sizes are compared only after both rows have the same width and their own
        // height for it; before that they would reflect whatever the host's layout gave them.
        row->setGeometry(0, 0, 400, row->heightForWidth(400));
        fresh->setGeometry(0, 0, 400, fresh->heightForWidth(400));
        EXPECT_NEAR(row->slideOffset(), fresh->slideOffset(), 0.5) << step.name << ": an own bubble slides in again";
        EXPECT_EQ(bubble->size(), fresh->bubble()->size()) << step.name;
        if (bubble->image()) // its load ends before the row moves on
            ASSERT_TRUE(waitUntil([&] { return bubble->imageFailed() && fresh->bubble()->imageFailed(); })) << step.name;
    }
}

// The rightmost column of a grabbed widget where text is drawn (its background is transparent).
static int inkRight(QWidget *widget) {
    const QImage image = widget->grab().toImage();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        // Each line is scanned from the right edge down to the best column so far, so the result
        // can only grow, and it stays -1 when nothing is drawn. The alpha limit of 64 out of 255
        // leaves out the faint rim of antialiased letters. Columns are pixels of the grabbed
        // image, which match widget pixels at a device pixel ratio of 1.
        for (int x = image.width() - 1; x > right; --x) {
            if (qAlpha(image.pixel(x, y)) > 64) {
                right = x;
                break;
            }
        }
    }
    return right;
}

// A word wider than the bubble (a link, a key) breaks inside it instead of running past the
// edge; spaces and tabs show as they were sent.
TEST_F(ChatViewsTest, BubbleTextWrapsLongWordsAndKeepsItsWhitespace) {
    ThemedHost host(ThemeMode::Light);
    host.window.resize(440, 1000);
    const QString key = QStringLiteral("vless://") + QString(300, QLatin1Char('k')) + QStringLiteral("END");
    // Adds one more row to the host for each text and returns it laid out. The size is fixed at
    // 400 px so the layout can't stretch the row, and the events are processed before anything is
    // measured or grabbed.
    const auto shown = [&](const QString &text) {
        auto *row = host.add(new ChatMessageRow);
        row->setMessage({.id = text.left(8), .text = text, .fromUser = false});
        row->setFixedSize(400, row->heightForWidth(400));
        host.show();
        QApplication::processEvents();
        return row;
    };
    ChatMessageRow *row = shown(QStringLiteral("Ключ: ") + key);
    auto *text = row->bubble()->findChild<QWidget *>(QStringLiteral("chatBubbleText"));
    ASSERT_TRUE(text);
    // The text widget must lie inside the bubble; the ink check further down then makes sure that
    // the letters also stay inside the text widget.
    EXPECT_TRUE(row->bubble()->rect().contains(text->geometry()));
    const int lineHeight = QFontMetrics(text->font()).lineSpacing();
    EXPECT_GE(text->height(), 8 * lineHeight) << "308 characters in lines under 300 px";
    EXPECT_LE(inkRight(text), text->width() - 1);

    const int oneSpace = inkRight(shown(QStringLiteral("a b"))->bubble()->findChild<QWidget *>(QStringLiteral("chatBubbleText")));
    const int sixSpaces =
        inkRight(shown(QStringLiteral("a      b"))->bubble()->findChild<QWidget *>(QStringLiteral("chatBubbleText")));
    const int tab = inkRight(shown(QStringLiteral("a\tb"))->bubble()->findChild<QWidget *>(QStringLiteral("chatBubbleText")));
    const int spaceWidth = QFontMetrics(text->font()).horizontalAdvance(QLatin1Char(' '));
    // Six spaces are five more than one, so the ink should move by about five space widths; asking
    // for four leaves room for rounding. If runs of spaces were collapsed, the difference would be
    // 0.
    EXPECT_GE(sixSpaces - oneSpace, 4 * spaceWidth);
    EXPECT_GT(tab, oneSpace);
}

TEST_F(ChatViewsTest, BubbleShowsWhatTheMessageHas) {
    struct Case { const char *name; QString text; std::optional<QString> image; bool hasText; bool hasImage; };
    // An empty address is an optional that holds an empty string, so has_value() alone would take
    // it for an image. The bubble has to look at the content as well. With neither text nor image
    // it still needs a height above 0.
    const Case cases[] = {
        {"text only", QStringLiteral("Текст"), std::nullopt, true, false},
        {"image only", QString(), QStringLiteral("https://127.0.0.1:1/a.png"), false, true},
        {"empty image address counts as none", QStringLiteral("t"), QString(), true, false},
        {"neither", QString(), std::nullopt, false, false},
    };
    for (const Case &c : cases) {
        ChatMessageBubble bubble(false, c.text, c.image);
        EXPECT_EQ(bubble.findChild<QWidget *>(QStringLiteral("chatBubbleText")) != nullptr, c.hasText) << c.name;
        EXPECT_EQ(bubble.image() != nullptr, c.hasImage) << c.name;
        EXPECT_GT(bubble.heightForWidth(300), 0) << c.name;
    }
}

TEST_F(ChatViewsTest, BubbleImagesComeOnlyOverHttpAndHttps) {
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("secret.png"));
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(chatViewsPng());
    file.close();
    // The file and the data address both hold a valid PNG, so a failure there comes from the
    // scheme and not from a broken picture.
    for (const QString &address : {QUrl::fromLocalFile(local).toString(), QStringLiteral("qrc:/icons/app.png"),
                                   QStringLiteral("data:image/png;base64,") + QString::fromLatin1(chatViewsPng().toBase64())}) {
        ChatMessageBubble bubble(true, QString(), address);
        // A refused address still gets its image widget. The refusal shows in imageFailed(), in
        // the empty picture and in the failure notice, not in a missing widget.
        ASSERT_TRUE(bubble.image());
        ASSERT_TRUE(waitUntil([&] { return bubble.imageFailed(); })) << address.left(40).toStdString();
        EXPECT_TRUE(bubble.image()->image().isNull());
        // The bubble itself is never shown here, so isVisible() would be false for its children in
        // any case. isHidden() tells whether the notice itself was hidden.
        EXPECT_FALSE(bubble.findChild<QWidget *>(QStringLiteral("chatBubbleImageFailed"))->isHidden());
    }
}

// A conversation at 500 px whose picture (3 : 2, narrower than its 240 px cap) makes the rows
// overflow only without the scroll bar: shown, the bar narrowed the picture until everything
// fitted; hidden, the picture widened until it overflowed again, at every turn of the event loop,
// and the window hung. The list settles with the bar shown and every message in view.
TEST_F(ChatViewsTest, AConversationWhosePictureFitsOnlyBesideTheScrollBarSettles) {
    FakeBackend backend;
    ASSERT_TRUE(backend.listen());
    FakeImages::put(backend, QStringLiteral("shot.png"), chatViewsPng({240, 160}));

    ThemedHost host(ThemeMode::Light);
    // Without margins the list is as tall as the window, so the height set further down is exactly
    // the height the rows have to fit in.
    host.layout->setContentsMargins(0, 0, 0, 0);
    auto *list = host.add(new LazyList);
    list->setContentPadding(QMargins(16, 12, 16, 4)); // as the support screen has it
    // The first function gives a message its row kind, 0, the one registered with setRowKind()
    // below; the second gives its id as the key.
    LazyVectorModel<SupportChatMessage> model([](const SupportChatMessage &) { return 0; },
                                              [](const SupportChatMessage &m) { return m.id; });
    list->setRowKind<ChatMessageRow>(0, [&](ChatMessageRow *row, int i) { row->setMessage(model.at(i)); }, 80);
    list->setModel(&model);
    model.reset({
        {.id = QStringLiteral("1"), .text = QStringLiteral("Здравствуйте! Подписка не подключается."), .fromUser = true},
        {.id = QStringLiteral("2"), .text = QStringLiteral("Пришлите снимок экрана."), .fromUser = false},
        {.id = QStringLiteral("3"), .text = QStringLiteral("Вот снимок"), .fromUser = true,
         .imageUrl = FakeImages::url(backend, QStringLiteral("shot.png"))},
        {.id = QStringLiteral("4"), .text = QStringLiteral("Спасибо!"), .fromUser = false},
    });
    // Tall enough for all four rows to be bound at once. That matters because contentAt() below
    // adds up the bound rows only.
    host.window.resize(500, 1000);
    host.show();
    ChatMessageBubble *withPicture = nullptr;
    // The picture's real proportions are known only once it has loaded, and the row heights depend
    // on them, so nothing is measured before it is Ready. The cast holds because ChatMessageRow is
    // the only row kind this list has.
    ASSERT_TRUE(waitUntil([&] {
        list->layoutNow();
        for (QWidget *row : list->boundRowWidgets())
            if (auto *bubble = static_cast<ChatMessageRow *>(row)->bubble(); bubble->image())
                withPicture = bubble->image()->state() == NetworkImage::State::Ready ? bubble : nullptr;
        return withPicture != nullptr;
    }));

    // The rows' height beside the bar and without it; the window's height between the two.
    const auto contentAt = [&](int rowWidth) {
        // 12 and 4 are the top and bottom padding set on the list above.
        int h = 12 + 4;
        for (QWidget *row : list->boundRowWidgets())
            h += row->heightForWidth(rowWidth);
        return h;
    };
    // 32 is the left and right padding, 16 each. The second width is what is left for a row once
    // the scroll bar takes its share.
    const int wide = list->contentsRect().width() - 32;
    const int narrow = wide - list->verticalScrollBar()->sizeHint().width();
    const int overflowing = contentAt(wide);
    ASSERT_LT(contentAt(narrow), overflowing) << "the picture is narrower beside the bar";
    // One pixel less than the rows need without the bar, so they overflow and the bar must come.
    // Beside the bar they are at least one pixel shorter, so they fit. This is the height at which
    // neither state confirms itself.
    host.window.resize(500, overflowing - 1);

    int flips = 0;
    bool shown = list->verticalScrollBar()->isVisible();
    // A list that keeps changing its mind would flip again and again over 40 turns. Up to two
    // flips are allowed for settling after the resize.
    for (int turn = 0; turn < 40; ++turn) {
        QApplication::processEvents();
        if (list->verticalScrollBar()->isVisible() != shown) {
            shown = !shown;
            ++flips;
        }
    }
    EXPECT_LE(flips, 2) << "the scroll bar came and went";
    EXPECT_TRUE(list->verticalScrollBar()->isVisible());
    EXPECT_EQ(list->firstVisibleRow(), 0);
    // Row 3 is the last of the four. QRect::bottom() is the last pixel inside the rectangle, so it
    // is compared with the viewport height minus 1.
    EXPECT_LE(list->rowRect(3).bottom(), list->viewport()->height() - 1) << "the last message in view";
}

// A bubble's text is selectable and nothing else: keys, a paste, an input method's text or a cut
// leave it as it was sent.
TEST_F(ChatViewsTest, BubbleTextTakesNoTypingButASelection) {
    ThemedHost host(ThemeMode::Light);
    host.window.resize(440, 300);
    auto *row = host.add(new ChatMessageRow);
    const QString sent = QStringLiteral("Обновите подписку в приложении");
    row->setMessage({.id = QStringLiteral("m1"), .text = sent, .fromUser = false});
    host.layout->addStretch();
    host.show();
    auto *text = row->bubble()->findChild<ChatBubbleText *>(QStringLiteral("chatBubbleText"));
    ASSERT_TRUE(text);
    ASSERT_TRUE(WindowClicks::activate(&host.window));

    // A drag across the text selects it.
    QWindow *window = host.window.windowHandle();
    // The events go to the window and not to the text widget, so Qt finds the receiver by position
    // as it does for a real mouse. The points therefore have to be in window coordinates; they lie
    // 2 px inside either end of the text.
    const QPoint from = text->mapTo(&host.window, QPoint(2, text->height() / 2));
    const QPoint to = text->mapTo(&host.window, QPoint(text->width() - 2, text->height() / 2));
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    QTest::mouseMove(window, (from + to) / 2);
    QTest::mouseMove(window, to);
    QTest::mouseRelease(window, Qt::LeftButton, {}, to);
    EXPECT_TRUE(text->textCursor().hasSelection());

    ASSERT_TRUE(WindowClicks::clickWidget(&host.window, text));
    // Keys go to the widget with focus. If the text had none, it would stay unchanged for the
    // wrong reason and the checks at the end would prove nothing.
    ASSERT_TRUE(text->hasFocus());
    EXPECT_TRUE(WindowClicks::type(QStringLiteral("ьажтнуТ abc"), true));
    for (Qt::Key key : {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Tab, Qt::Key_Space})
        WindowClicks::key(key);
    // With everything selected, a cut would empty the text, and an undo after it could hide that
    // an edit had taken place at all; the paste below then tries to replace what is selected.
    WindowClicks::key(Qt::Key_A, Qt::ControlModifier);
    WindowClicks::key(Qt::Key_X, Qt::ControlModifier);
    WindowClicks::key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(WindowClicks::paste(QStringLiteral("вставка")));
    // Text committed by an input method arrives as an event of its own and not as key presses, so
    // holding back keys alone would not stop it.
    QInputMethodEvent composed(QString(), {});
    composed.setCommitString(QStringLiteral("ввод"));
    QApplication::sendEvent(text, &composed);
    QApplication::processEvents();

    EXPECT_EQ(text->text(), sent);
    EXPECT_EQ(text->toPlainText(), sent);
    EXPECT_TRUE(text->isReadOnly());
}

// ---- close-ticket card ----

// A page on a navigator at geometry in window (size wide), the window shown and active.
static QWidget *pageOnNavigator(QWidget &window, QSize size, QRect geometry) {
    // Returns null when the window can't be made active, so callers assert on the page before they
    // click. The window owns the navigator and must outlive the page.
    window.resize(size);
    auto *nav = new Navigator(&window);
    nav->setGeometry(geometry);
    auto *page = new QWidget;
    nav->push(page);
    return WindowClicks::activate(&window) ? page : nullptr;
}

// The card sits in the navigator it opens on, centred there: the shell's 430 px column in a
// 520 px window, as a narrow desktop window has it.
TEST_F(ChatViewsTest, CloseTicketCardIsCentredInItsColumnAndAnswersTrueOnlyForItsConfirmButton) {
    QWidget window;
    // The column starts at 45 because (520 - 430) / 2 = 45. A card centred in it is centred in the
    // window as well, but it must also fit into the 430 px.
    QWidget *page = pageOnNavigator(window, QSize(520, 700), QRect(45, 0, 430, 700));
    ASSERT_NE(page, nullptr);
    Navigator *nav = Navigator::maybeOf(page);

    struct Case { const char *button; bool expected; };
    for (const Case &c : {Case{"closeTicketConfirm", true}, Case{"closeTicketCancel", false}}) {
        SCOPED_TRACE(c.button);
        // A QCoro task starts running when it is called, so the card opens while the test goes on.
        // The result is collected with runTask() after the click.
        QCoro::Task<bool> asking = showCloseTicketDialog(page);
        QAbstractButton *button = nullptr;
        // The card of the previous round may wait for its deletion: take the open one.
        ASSERT_TRUE(waitUntil([&] {
            for (QAbstractButton *b : nav->findChildren<QAbstractButton *>(QString::fromLatin1(c.button)))
                if (isMounted(b))
                    button = b;
            return button != nullptr;
        }));
        auto *card = qobject_cast<CloseTicketDialog *>(nav->currentRoute().widget);
        ASSERT_NE(card, nullptr);
        // Jumps to the end of the entrance, so that the position measured next is the final one
        // and the button no longer moves under the click.
        card->enterAnimation()->setCurrentTime(card->enterAnimation()->duration());
        const QRect inNav(card->mapTo(nav, QPoint()), card->size());
        EXPECT_TRUE(nav->rect().contains(inNav)) << inNav.x() << "," << inNav.width();
        // Centres are whole pixels, so an odd remainder can put them one pixel apart.
        EXPECT_LE(std::abs(inNav.center().x() - nav->rect().center().x()), 1);
        QCoreApplication::processEvents();
        // Asked before the click, because a successful click closes the card and there would be
        // nothing left to look at. It only serves the failure message.
        const std::string under = WindowClicks::whatCovers(&window, button);
        EXPECT_TRUE(WindowClicks::clickWidget(&window, button)) << "under " << under;
        EXPECT_EQ(runTask(std::move(asking)), c.expected);
    }
    ModalAnswers::setNextAnswer(QString::fromLatin1(kCloseTicketDialogName), QVariant()); // a tap outside
    EXPECT_FALSE(runTask(showCloseTicketDialog(page)));
}

// A wide window gives the card a dialog's width, not 82 % of itself.
TEST_F(ChatViewsTest, CloseTicketCardKeepsADialogsWidthInAWideWindow) {
    QWidget window;
    QWidget *page = pageOnNavigator(window, QSize(1100, 700), QRect(0, 0, 1100, 700));
    ASSERT_NE(page, nullptr);
    Navigator *nav = Navigator::maybeOf(page);
    QCoro::Task<bool> asking = showCloseTicketDialog(page);
    CloseTicketDialog *card = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        card = qobject_cast<CloseTicketDialog *>(nav->currentRoute().widget);
        return card && isMounted(card);
    }));
    card->enterAnimation()->setCurrentTime(card->enterAnimation()->duration());
    QCoreApplication::processEvents();
    // 82 % of 1100 px would be 902 px. The card has to stay at or below its own maximum and still
    // be at least 400 px wide.
    EXPECT_LE(card->width(), CloseTicketDialog::kMaxWidth);
    EXPECT_GE(card->width(), 400);
    // Leaving the route without an answer must end the waiting task, and with false, the same as
    // the cancel button.
    nav->pop();
    EXPECT_FALSE(runTask(std::move(asking)));
}

// ---- image viewer ----

TEST_F(ChatViewsTest, LightboxZoomStaysWithinItsLimitsAndClicksFollowTheGesturesOwnScale) {
    ChatImageLightboxPage page(QUrl(QStringLiteral("https://127.0.0.1:1/x.png")));
    page.interactionStart();
    // Each click moves the reference to the scale it came at: 1.2 is measured from 1.12, where
    // 0.08 is too little, while 1.26 is 0.14 away and clicks. The last value goes beyond the
    // limit, so the page stops at kMaxScale, yet the click still follows the gesture's 9.0.
    for (qreal s : {1.05, 1.12, 1.2, 1.26, 9.0})
        page.interactionUpdate(s, 2);
    EXPECT_DOUBLE_EQ(page.scale(), ChatImageLightboxPage::kMaxScale);
    // 1.05: 0.05 from 1.0; 1.12: click; 1.2: 0.08 from 1.12; 1.26: click; 9.0: click.
    EXPECT_EQ(impacts(), (QStringList{"selection", "selection", "selection"}));

    haptics->clear();
    page.interactionStart(); // the reference starts again at 1.0
    EXPECT_DOUBLE_EQ(page.zoomReference(), 1.0);
    // 0.99 away from the fresh reference of 1.0, so it clicks once, and the scale stops at its
    // lower limit. The next update is 0.49 away and would click too if it came from two fingers.
    page.interactionUpdate(0.01, 2);
    EXPECT_DOUBLE_EQ(page.scale(), ChatImageLightboxPage::kMinScale);
    page.interactionUpdate(0.5, 1); // one finger pans: no click, no zoom
    EXPECT_EQ(impacts(), QStringList{"selection"});
}

// ---- picking a photo ----

TEST_F(ChatViewsTest, CameraNeedsTheExplanationAndTheCameraAndGivesAFittedJpeg) {
    Navigator nav;
    nav.resize(400, 700);
    auto *page = new QWidget;
    nav.push(page);
    nav.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&nav));
    const QString dialog = QString::fromLatin1(kChatPickPermissionDialog);
    FakeCameraScanner &camera = FakeCameraScanner::installed();

    // sessions is how often the camera may be opened in the round, and bar is the expected
    // message, or null for none. In the first case the camera would have been granted, but the
    // user declines the explanation, so it must not be touched at all. Denied and unsupported open
    // it once each and end in the same message.
    struct Case { const char *name; bool agreed; CameraPermission permission; bool allowed; int sessions; const char *bar; };
    const Case cases[] = {
        {"not now", false, CameraPermission::granted, false, 0, nullptr},
        {"denied", true, CameraPermission::denied, false, 1, "Камера недоступна. Разрешите доступ в настройках устройства."},
        {"no camera", true, CameraPermission::unsupported, false, 1, "Камера недоступна. Разрешите доступ в настройках устройства."},
        {"granted", true, CameraPermission::granted, true, 1, nullptr},
    };
    for (const Case &c : cases) {
        // Clears the previous round's message, so that a bar found below belongs to this round.
        MessageBar::hideCurrent(page);
        camera.permission = c.permission;
        // The fake counts sessions across rounds, so only the difference is compared.
        const int before = camera.sessionsOpened;
        // Has to be set before the call, because the dialog takes its answer from here as soon as
        // it is asked.
        ModalAnswers::setNextAnswer(dialog, c.agreed);
        EXPECT_EQ(runTask(ensurePickImagePermission(page, ChatImageSource::Camera)), c.allowed) << c.name;
        EXPECT_EQ(camera.sessionsOpened - before, c.sessions) << c.name;
        MessageBar *bar = MessageBar::current(page);
        const QString shown = bar && !bar->isDismissed() ? bar->text() : QString();
        EXPECT_EQ(shown, c.bar ? QString::fromUtf8(c.bar) : QString()) << c.name;
    }
    // The gallery asks nothing of the system after a yes.
    ModalAnswers::setNextAnswer(dialog, true);
    EXPECT_TRUE(runTask(ensurePickImagePermission(page, ChatImageSource::Gallery)));

    // The longer side is brought down to 1280, and the other follows: 2000 * 1280 / 3000 = 853.3,
    // so 853. The bytes FF D8 are the marker every JPEG begins with.
    QImage frame(3000, 2000, QImage::Format_ARGB32);
    frame.fill(Qt::green);
    ModalAnswers::setNextAnswer(QString::fromLatin1(kChatCameraPage), frame);
    const std::optional<QByteArray> photo = runTask(pickChatImage(page, ChatImageSource::Camera));
    ASSERT_TRUE(photo.has_value());
    EXPECT_TRUE(photo->startsWith("\xFF\xD8"));
    EXPECT_EQ(QImage::fromData(*photo).size(), QSize(1280, 853));
    // No frame from the camera page means that the user left without a photo. That must give an
    // empty optional, not empty bytes.
    ModalAnswers::setNextAnswer(QString::fromLatin1(kChatCameraPage), QVariant());
    EXPECT_FALSE(runTask(pickChatImage(page, ChatImageSource::Camera)).has_value());
}

TEST_F(ChatViewsTest, LightboxOpensOverThePageAndItsCloseButtonOrATapBesideTheImageClosesIt) {
    Navigator nav;
    nav.resize(400, 700);
    auto *page = new QWidget;
    nav.push(page);
    nav.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&nav));
    // An address of blanks opens nothing, so the page stays alone on the stack.
    openChatImageLightbox(page, QStringLiteral("  "));
    EXPECT_EQ(nav.depth(), 1);

    for (const char *how : {"close button", "tap beside"}) {
        openChatImageLightbox(page, QStringLiteral("http://127.0.0.1:1/shot.png"));
        ChatImageLightboxPage *box = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            // The first round's viewer may still be among the children while it waits for
            // deletion, so only a mounted one is taken.
            for (auto *b : nav.findChildren<ChatImageLightboxPage *>())
                if (isMounted(b))
                    box = b;
            return box != nullptr;
        })) << how;
        EXPECT_EQ(nav.depth(), 2);
        box->fadeAnimation()->setCurrentTime(ChatImageLightboxPage::kFadeMs); // entrance done
        EXPECT_DOUBLE_EQ(box->opacity(), 1.0);
        clock->advance(1000); // past the previous round's haptic gap
        haptics->clear();
        // ASSERT_TRUE returns from the lambda alone, so a tap that fails is recorded and the test
        // goes on.
        const auto closeIt = [&] {
            if (QLatin1String(how) == QLatin1String("close button"))
                ASSERT_TRUE(WindowClicks::tap(box->findChild<QAbstractButton *>(QStringLiteral("chatLightboxClose"))));
            else
                ASSERT_TRUE(WindowClicks::tapAt(box, QPoint(box->width() / 2, box->height() / 2)));
        };
        closeIt();
        closeIt(); // a second tap while fading does nothing more
        // The page is deleted after the fade, and a plain pointer would then dangle in the wait
        // below; this one turns null.
        const QPointer<ChatImageLightboxPage> gone = box;
        // It fades out first: still on the stack, half transparent halfway through.
        QVariantAnimation *fade = box->fadeAnimation();
        ASSERT_EQ(fade->state(), QAbstractAnimation::Running) << how;
        EXPECT_EQ(nav.depth(), 2) << how;
        // Closing runs the fade backwards, from kFadeMs down to 0. Halfway the opacity is 0.5 and
        // the route is still there; reaching 0 is what takes it off the stack.
        fade->setCurrentTime(ChatImageLightboxPage::kFadeMs / 2);
        EXPECT_NEAR(box->opacity(), 0.5, 0.01) << how;
        EXPECT_EQ(nav.depth(), 2) << how;
        fade->setCurrentTime(0);
        EXPECT_TRUE(waitUntil([&] { return nav.depth() == 1 && !isMounted(gone); })) << how;
        int dismisses = 0;
        // impacts() leaves "light" pulses out, so they are counted here. Two taps must give one
        // pulse, which shows that the second was ignored.
        for (const QString &p : haptics->pulses())
            dismisses += p.startsWith(QLatin1String("light")) ? 1 : 0;
        EXPECT_EQ(dismisses, 1) << how;
    }
}

TEST_F(ChatViewsTest, LightboxClosedDuringItsEntranceFadesOutFromWhereItGot) {
    Navigator nav;
    nav.resize(400, 700);
    auto *page = new QWidget;
    nav.push(page);
    nav.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&nav));
    openChatImageLightbox(page, QStringLiteral("http://127.0.0.1:1/shot.png"));
    QPointer<ChatImageLightboxPage> box;
    ASSERT_TRUE(waitUntil([&] {
        for (auto *b : nav.findChildren<ChatImageLightboxPage *>())
            if (isMounted(b))
                box = b;
        return !box.isNull();
    }));
    // Stops the entrance a quarter of the way in, so the page is partly shown when it is closed.
    box->fadeAnimation()->setCurrentTime(ChatImageLightboxPage::kFadeMs / 4);
    const qreal reached = box->opacity();
    ASSERT_GT(reached, 0.0);
    ASSERT_LT(reached, 1.0);
    box->close();
    QVariantAnimation *fade = box->fadeAnimation();
    EXPECT_NEAR(box->opacity(), reached, 0.01); // no jump back to fully shown
    // The fade's own duration is used here, not kFadeMs. Its middle must already be below the
    // opacity reached on entry, so the way out starts from that value and not from fully shown.
    fade->setCurrentTime(fade->duration() / 2);
    EXPECT_LT(box->opacity(), reached);
    // As in the test above, time 0 is the end of the way out, after which the route is popped and
    // the page unmounted.
    fade->setCurrentTime(0);
    EXPECT_TRUE(waitUntil([&] { return nav.depth() == 1 && !isMounted(box); }));
}

