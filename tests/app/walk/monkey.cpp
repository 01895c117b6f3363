// The seeded random walker shared by the monkey walk and the fault walk (monkey.h).

#include "app/walk/monkey.h"

#include "app/walk/walk_app.h"
#include "window_clicks.h"

#include "legal/screens/apple_eula_webview_screen.h"
#include "orders/screens/payment_web_view_screen.h"
#include "shell/screens/main_shell.h"
#include "support/screens/support_chat_screen.h"
#include "support/support_chat_model.h"
#include "support/widgets/chat_attachments.h"
#include "utils/modal_answers.h"
#include "vpn/screens/vpn_qr_scan_screen.h"
#include "widgets/kit/controls/pressable.h"

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <random>
#include <thread>
#include <execinfo.h>
#include <pthread.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/common_interface_defs.h>
// Set only when the compiler reports AddressSanitizer through __has_feature. It selects how stacks
// are printed and which signals installHandlers() takes over.
#define PELORA_MONKEY_SANITIZED 1
#endif
#endif

namespace {

// An upper limit: a segment also ends when the time is up or the window is gone.
constexpr int kSegmentSteps = 150;
// Indexed with pick(3) in runSegment(), step() and keyStep(), so a change in the number of widths
// has to be made there too.
constexpr int kWidths[] = {500, 750, 1100};
// Counted from the last recorded step, not from the start of the run.
constexpr int kStuckSeconds = 90;
constexpr int kConversationWidth = 500; // of the conversation stretch (kConversationSteps)

// The last steps, in fixed buffers so that a signal handler can write them out.
class StepRing {
public:
    // Step n goes into slot n % kSize, so step 50 overwrites step 0.
    static constexpr int kSize = 50;
    // In bytes, with the line end and the final NUL included: 198 bytes are left for text, and a
    // Cyrillic letter takes two of them in UTF-8.
    static constexpr int kLine = 200;

    void record(const QString &step) {
        // The number is filled in first and the step last, so that a "%1" inside typed text is not
        // taken for a place to fill.
        const QByteArray text = QStringLiteral("#%1 %2").arg(mCount.load()).arg(step).toUtf8();
        char *slot = mLines[mCount % kSize];
        const size_t n = std::min<size_t>(size_t(text.size()), kLine - 2);
        std::memcpy(slot, text.constData(), n);
        slot[n] = '\n';
        slot[n + 1] = '\0';
        // Raised only after the slot is filled, so that a dump that interrupts this method does
        // not count the new step yet.
        ++mCount;
        if (mTrace)
            std::fputs(slot, stderr);
    }
    void setTrace(bool trace) { mTrace = trace; }
    int count() const { return mCount; }

    // Async-signal-safe: write(2) only.
    // from: the first step worth printing (the last kSize at most).
    void dump(const char *name, unsigned long long seed, int from = 0) const {
        char head[200];
        const int len = std::snprintf(head, sizeof head, "\n=== %s: seed %llu, last steps of %d (replay: --seed %llu) ===\n",
                                      name, seed, mCount.load(), seed);
        write(STDERR_FILENO, head, size_t(len));
        const int total = mCount;
        // With 120 steps and from 0 the print starts at step 70; with from 110 it starts at 110;
        // with 20 steps in all it starts at 0.
        for (int i = std::max({0, from, total - kSize}); i < total; ++i) {
            const char *line = mLines[i % kSize];
            write(STDERR_FILENO, line, std::strlen(line));
        }
        char tail[120];
        const int tailLength = std::snprintf(tail, sizeof tail, "=== end of %s steps ===\n", name);
        write(STDERR_FILENO, tail, size_t(tailLength));
    }

private:
    // Each slot ends in a NUL, which the strlen in dump() relies on.
    char mLines[kSize][kLine] = {};
    // Atomic because the watchdog thread of runTimed() reads it while the main thread adds steps.
    std::atomic<int> mCount{0};
    bool mTrace = false;
};

// Global, as the signal, terminate and Qt message handlers get no pointer of ours to find it by.
StepRing gRing;
unsigned long long gSeed = 0;
const char *gName = "monkey";
// Shared by dumpOnce() and DumpOnFailure. Whichever prints first sets it; after that dumpOnce()
// prints nothing, while DumpOnFailure goes on with the newer steps.
std::atomic<bool> gDumped{false};
QtMessageHandler gPreviousHandler = nullptr;

// Several handlers can run for one death: the terminate handler calls this and then aborts, which
// brings onCrashSignal() here again. The exchange lets one of them print.
void dumpOnce() {
    if (!gDumped.exchange(true))
        gRing.dump(gName, gSeed);
}

// The stack of the thread the signal reached: for a hang, the main thread where it stands.
void printStack() {
#ifdef PELORA_MONKEY_SANITIZED
    __sanitizer_print_stack_trace();
#else
    void *frames[64];
    // Writes straight to the descriptor; backtrace_symbols would allocate memory, which may hang
    // or fail after a crash in the heap.
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
#endif
}

void onCrashSignal(int sig) {
    printStack();
    dumpOnce();
    // The default action comes back before the signal is raised again, so the process ends by that
    // same signal and its parent sees the true cause. With this handler still in place the raise
    // would lead back here.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void onQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    // Qt aborts once the handler for a fatal message returns, so the steps are printed before the
    // message is passed on.
    if (type == QtFatalMsg)
        dumpOnce();
    if (gPreviousHandler)
        gPreviousHandler(type, context, message);
}

// Prints the steps after the first failed expectation.
// Prints the steps after each failed expectation: all of the last ones the first time, then
// those since the previous print (a walk that goes on after a failed check).
class DumpOnFailure : public ::testing::EmptyTestEventListener {
    void OnTestPartResult(const ::testing::TestPartResult &result) override {
        if (!result.failed())
            return;
        // For example, a first failure at 80 steps prints 30 to 79 and sets mPrinted to 80; a
        // second one at 95 steps prints 80 to 94.
        if (!gDumped.exchange(true))
            gRing.dump(gName, gSeed);
        else
            gRing.dump(gName, gSeed, mPrinted);
        mPrinted = gRing.count();
    }
    // The number of the first step not yet printed by this listener.
    int mPrinted = 0;
};

// Call it once per process: a second call would store onQtMessage as its own previous handler, and
// the next message would recurse without end. The listener belongs to GoogleTest once appended,
// which deletes it.
void installHandlers() {
#ifdef PELORA_MONKEY_SANITIZED
    // The sanitizer's own handlers report memory faults (with their stack) and then call the
    // death callback; only aborts are left to us.
    for (int sig : {SIGABRT})
#else
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
#endif
        std::signal(sig, onCrashSignal);
    // An uncaught exception ends here. The abort then reaches onCrashSignal(), which adds the
    // stack; the steps are already out.
    std::set_terminate([] {
        dumpOnce();
        std::abort();
    });
    gPreviousHandler = qInstallMessageHandler(onQtMessage);
#ifdef PELORA_MONKEY_SANITIZED
    __sanitizer_set_death_callback([] { dumpOnce(); });
#endif
    ::testing::UnitTest::GetInstance()->listeners().Append(new DumpOnFailure);
}

// randomText() picks from these pools by position, so a change to their length or order changes
// what a given seed types.
const QString kCyrillic = QStringLiteral("абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЭЮЯ");
const QString kLatin = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
const QString kMarks = QStringLiteral(" .,-_@:/?#%&+=!\"'()«»—…😀");

// A box of text: a field, or a read-only view (a message bubble) whose text a user selects.
bool isTextBox(const QWidget *w) {
    // QPlainTextEdit does not derive from QTextEdit, so each needs a test of its own.
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QTextEdit *>(w);
}

// A field a user types into: a text box that is not read-only.
bool isTextField(const QWidget *w) {
    // A null widget fails all three casts and gives false.
    if (const auto *line = qobject_cast<const QLineEdit *>(w))
        return !line->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(w))
        return !plain->isReadOnly();
    if (const auto *rich = qobject_cast<const QTextEdit *>(w))
        return !rich->isReadOnly();
    return false;
}

// Something a user would click: a button, a tappable area, a text box, or anything showing the hand.
bool isClickable(const QWidget *w) {
    // A widget without a cursor of its own reports its parent's. The WA_SetCursor test keeps the
    // plain children of a hand-cursor area from counting as clickable.
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const Pressable *>(w) || isTextBox(w) ||
           (w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor);
}

} // namespace

namespace monkey {

// Makes the random choices of a walk from one generator, so the same seed meeting the same screens
// gives the same steps. An added, dropped or reordered draw changes every later choice. mApp has
// to be set, by runSegment() or attach(), before a step is taken.
class Monkey {
public:
    // mt19937 keeps only the low 32 bits of a seed, so two seeds that differ above them walk
    // alike.
    Monkey(FakeBackend &backend, unsigned long long seed, int conversationSteps)
        : mBackend(backend), mRng(std::mt19937::result_type(seed)), mConversationSteps(conversationSteps) {}

    // Gives 0 to n - 1. For n of 0 or less it gives 0 and takes nothing from the generator. The
    // standard leaves the distribution's method open, so a replay needs the same standard library.
    int pick(int n) { return n <= 0 ? 0 : int(std::uniform_int_distribution<int>(0, n - 1)(mRng)); }
    // chance(25) holds for draws 0 to 24; 0 never holds and 100 always does, but each still uses
    // up a draw.
    bool chance(int percent) { return pick(100) < percent; }

    // One segment: a fresh App (signed in when signIn), then kSegmentSteps steps (keys only when
    // keyboardOnly).
    void runSegment(int segment, bool signIn, bool keyboardOnly, const std::function<bool()> &timeUp) {
        // Declared before app, so it is destroyed after it.
        TempXdg xdg;
        WalkApp app(mBackend);
        mApp = &app;
        const int width = kWidths[pick(3)];
        gRing.record(QStringLiteral("segment %1: start %2 px, %3%4")
                         .arg(segment)
                         .arg(width)
                         .arg(signIn ? "signed in" : "signed out", keyboardOnly ? ", keyboard only" : ""));
        // A failed ASSERT returns from this method only; runTimed() sees the fatal failure and
        // starts no further segment.
        ASSERT_TRUE(app.start(width, 900)) << "the App did not start";
        // Signing in comes before the first takeStep(), so the answers have to be queued here as
        // well.
        preAnswerModals();
        if (signIn) {
            gRing.record(QStringLiteral("sign in through the profile tab"));
            ASSERT_TRUE(app.signInThroughProfile()) << "signing in through the profile tab failed";
        }
        // The time is looked at between steps; a step under way is finished.
        for (int i = 0; i < kSegmentSteps && !timeUp(); ++i) {
            // A step may close the window. That is no failure: the segment ends early and goes
            // through the usual stop.
            if (!app.window() || !app.window()->isVisible()) {
                gRing.record(QStringLiteral("the window is gone"));
                break;
            }
            // With 40 conversation steps, steps 0 to 39 of a signed-in segment count as the
            // stretch. A keyboard-only segment ignores this, as takeStep() looks at keyboardOnly
            // first.
            takeStep(keyboardOnly, signIn && i < mConversationSteps);
            // A fatal failure inside a step leaves only the function it happened in, so it is
            // checked here to end the segment.
            if (::testing::Test::HasFatalFailure())
                return;
        }
        gRing.record(QStringLiteral("segment %1: stop").arg(segment));
        // Looked at while the App still runs. EXPECT does not return, so the stop below happens
        // either way.
        EXPECT_EQ(app.strayWindows().join(QStringLiteral(", ")).toStdString(), "") << "widgets shown as windows of their own";
        app.stop();
        mApp = nullptr;
    }

    // For an App that the caller starts and stops itself. The pointer is not owned and must stay
    // valid for as long as steps are taken.
    void attach(WalkApp *app) { mApp = app; }

    void takeStep(bool keyboardOnly, bool inConversation) {
        // Topped up before each step, since the one before may have used answers up.
        preAnswerModals();
        if (keyboardOnly) {
            keyStep();
        } else {
            if (inConversation)
                goToPictureConversation();
            step();
        }
        // Exchanges a step started end before the next is chosen, so that a replay finds the
        // same screen (as far as the backend's speed allows).
        WalkApp::settle(30);
        // Gives up after a second and ignores the result, so a connection that stays open slows
        // the walk without failing it.
        WalkApp::runUntil([this] { return mBackend.openConnections() == 0; }, std::chrono::seconds(1));
        WalkApp::settle(10);
        // Counts walk steps over all segments. The ring's count runs ahead of it, as one step can
        // record several lines: a click into a field, then the typing.
        ++mSteps;
    }

    int steps() const { return mSteps; }
    int conversationSteps() const { return mConversationSteps; }
    const QStringList &typed() const { return mTyped; }

private:
    QWidget *window() const { return mApp->window(); }

    // Pickers and web pages would open a window of the system's or a browser: every such modal
    // answers "dismissed" at once. Two answers each, since a double-click asks twice in one step.
    static void preAnswerModals() {
        constexpr int kAnswersPerStep = 2;
        // Only modals named here are answered, so a new picker or web page needs its name in this
        // list.
        static const QStringList names = {
            QStringLiteral("file_picker"), QStringLiteral("save_file"), QStringLiteral("share_save_as"), QStringLiteral("image_picker"),
            QStringLiteral("web_page"), QString::fromUtf8(VpnQrScanScreen::kImagePicker),
            QString::fromLatin1(kChatGalleryPicker), AppleEulaWebViewScreen::kRouteName,
            QString::fromLatin1(PaymentWebViewScreen::kRouteName)};
        // Starts from the answers still pending: with one left it adds one, with two none. Unused
        // answers therefore do not pile up from step to step.
        for (const QString &name : names)
            for (int i = ModalAnswers::pendingAnswerCount(name); i < kAnswersPerStep; ++i)
                ModalAnswers::setNextAnswer(name, QVariant());
    }

    // Gives the class, the object name and, for a button, its quoted text cut to 30 characters to
    // keep the line short. Null is allowed because a hit test may find nothing.
    QString describe(const QWidget *w) const {
        if (!w)
            return QStringLiteral("nothing");
        QString text = QString::fromLatin1(w->metaObject()->className());
        if (!w->objectName().isEmpty())
            text += QLatin1Char(' ') + w->objectName();
        if (const auto *b = qobject_cast<const QAbstractButton *>(w); b && !b->text().isEmpty())
            text += QStringLiteral(" \"%1\"").arg(b->text().left(30));
        return text;
    }

    // The clickable widgets whose centre shows themselves (or a part of them), in tree order.
    QList<QWidget *> clickables(bool fieldsOnly) const {
        QList<QWidget *> found;
        QWidget *win = window();
        for (QWidget *w : win->findChildren<QWidget *>()) {
            // The window test drops children that are windows of their own: their positions do not
            // belong to the main window.
            if (!w->isVisible() || !w->isEnabled() || w->window() != win || w->width() < 2 || w->height() < 2)
                continue;
            if (fieldsOnly ? !isTextField(w) : !isClickable(w))
                continue;
            // A widget covered at its centre by something else is left out, because the click
            // would land on the cover. A hit on a child counts as a hit on the widget.
            QWidget *hit = WindowClicks::hitTest(win, WindowClicks::centreOf(win, w));
            if (hit && (hit == w || w->isAncestorOf(hit)))
                found << w;
        }
        return found;
    }

    // The support screen when it shows a conversation with a picture, else nullptr.
    SupportChatScreen *pictureConversation() const {
        // Hidden screens can remain in the tree, so finding one is not enough: it must be visible
        // and show a conversation, not another view.
        for (SupportChatScreen *screen : window()->findChildren<SupportChatScreen *>()) {
            if (!screen->isVisible() || screen->model()->view() != SupportChatModel::View::Conversation)
                continue;
            for (const SupportChatMessage &m : screen->model()->messages())
                if (m.imageUrl && !m.imageUrl->isEmpty())
                    return screen;
        }
        return nullptr;
    }

    // Several widgets may carry the same name; the first visible one in tree order is returned, or
    // nullptr.
    QWidget *visibleNamed(const char *name) const {
        for (QWidget *w : window()->findChildren<QWidget *>(QString::fromLatin1(name)))
            if (w->isVisible())
                return w;
        return nullptr;
    }

    // The way a person goes to the conversation with the picture at 500 px: the support tab
    // (closing what covers it), back from another conversation, then the tickets in turn. Draws
    // nothing from the seed; a walk that cannot get there goes on from where it is.
    void goToPictureConversation() {
        // Called before each step of the stretch, so the usual case returns without a record. The
        // width is checked too, as a step may have resized the window.
        if (pictureConversation() && window()->width() == kConversationWidth)
            return;
        gRing.record(QStringLiteral("to a conversation with a picture at %1 px").arg(kConversationWidth));
        QWidget *win = window();
        win->resize(kConversationWidth, win->height());
        WalkApp::settle(10);
        if (pictureConversation())
            return;
        // When the tab cannot be clicked the wait is skipped and Escape is pressed at once to
        // close what covers it. After three tries the method goes on with whatever shows.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (mApp->clickTab(0) && WalkApp::runUntil([this] { return visibleNamed("supportBackButton") ||
                                                                     visibleNamed("supportTicketHubCard"); },
                                                       std::chrono::seconds(3)))
                break;
            WindowClicks::key(Qt::Key_Escape);
            WalkApp::settle(30);
        }
        if (pictureConversation())
            return;
        if (QWidget *back = visibleNamed("supportBackButton"))
            WindowClicks::clickWidget(win, back);
        WalkApp::runUntil([this] { return visibleNamed("supportTicketHubCard") != nullptr; }, std::chrono::seconds(5));
        // Only the limit of the loop. The cards are looked up again in each round, since coming
        // back from a ticket may have rebuilt them and old pointers would dangle.
        const int cards = int(win->findChildren<QWidget *>(QStringLiteral("supportTicketHubCard")).size());
        for (int i = 0; i < cards; ++i) {
            QList<QWidget *> shown;
            for (QWidget *card : win->findChildren<QWidget *>(QStringLiteral("supportTicketHubCard")))
                if (card->isVisible())
                    shown << card;
            // The i-th visible card is tried in round i; if fewer show now than at the count, the
            // search ends.
            if (i >= shown.size() || !WindowClicks::revealAndClick(win, shown[i]))
                break;
            if (WalkApp::runUntil([this] { return pictureConversation() != nullptr; }, std::chrono::seconds(5)))
                return;
            QWidget *back = visibleNamed("supportBackButton");
            if (!back || !WindowClicks::clickWidget(win, back))
                break;
            WalkApp::runUntil([this] { return visibleNamed("supportTicketHubCard") != nullptr; }, std::chrono::seconds(5));
        }
        gRing.record(QStringLiteral("no conversation with a picture reached"));
    }

    QString randomText() {
        // One kind holds for the whole text: 0 to 3 Cyrillic, 4 to 7 Latin letters and digits, 8
        // and 9 marks.
        const int kind = pick(10);
        const int length = 1 + pick(12);
        QString text;
        for (int i = 0; i < length; ++i) {
            const QString &pool = kind < 4 ? kCyrillic : kind < 8 ? kLatin : kMarks;
            text += pool.mid(pick(int(pool.size())), 1);
        }
        // The second draw happens only for kind 9, so about 3 texts in 100 become the subscription
        // address.
        if (kind == 9 && chance(30))
            text = mApp->subscriptionUrl(); // a valid import now and then
        return text;
    }

    void clickSomething() {
        const QList<QWidget *> all = clickables(false);
        if (all.isEmpty()) {
            gRing.record(QStringLiteral("click: nothing clickable"));
            return;
        }
        QWidget *target = all[pick(int(all.size()))];
        const QPoint at = WindowClicks::centreOf(window(), target);
        // Recorded before the click, so that if the click crashes the App the last printed step is
        // the one that did it.
        gRing.record(QStringLiteral("click %1 at %2,%3").arg(describe(target)).arg(at.x()).arg(at.y()));
        WindowClicks::click(window(), at);
    }

    void typeSomething() {
        QWidget *focus = QApplication::focusWidget();
        // A focused field in the main window is typed into as it is; otherwise a visible field is
        // clicked first to give it the focus.
        if (!focus || !isTextField(focus) || focus->window() != window()) {
            const QList<QWidget *> fields = clickables(true);
            if (fields.isEmpty()) {
                gRing.record(QStringLiteral("type: no field"));
                return;
            }
            QWidget *field = fields[pick(int(fields.size()))];
            gRing.record(QStringLiteral("click field %1").arg(describe(field)));
            WindowClicks::click(window(), WindowClicks::centreOf(window(), field));
            WalkApp::settle(10);
        }
        const QString text = randomText();
        // Kept whether or not the App accepts the text; the caller reads the list through typed().
        mTyped << text;
        if (chance(25)) {
            gRing.record(QStringLiteral("paste \"%1\"").arg(text));
            WindowClicks::paste(text);
        } else {
            // Drawn only when typing: a paste is never followed by Return and uses no draw for it.
            const bool enter = chance(15);
            // Both values go into one arg() call, which fills them in a single pass. Chained calls
            // could fill a "%2" that came from the random text.
            gRing.record(QStringLiteral("type \"%1\"%2").arg(text, enter ? QStringLiteral(" + Return") : QString()));
            WindowClicks::type(text, enter);
        }
    }

    void step() {
        // The shares in percent: 50 click, 14 type, 6 Escape, 4 Alt+Left, 2 mouse Back, 10 tabs, 4
        // resize, 6 wheel, 2 bare points, 2 double-clicks. Moving a bound changes the walk of
        // every seed.
        const int roll = pick(100);
        QWidget *win = window();
        if (roll < 50) {
            clickSomething();
        } else if (roll < 64) {
            typeSomething();
        } else if (roll < 70) {
            gRing.record(QStringLiteral("Escape"));
            WindowClicks::key(Qt::Key_Escape);
        } else if (roll < 74) {
            gRing.record(QStringLiteral("Back (Alt+Left)"));
            WindowClicks::key(Qt::Key_Left, Qt::AltModifier);
        } else if (roll < 76) {
            const QPoint at(win->width() / 2, win->height() / 2);
            gRing.record(QStringLiteral("mouse Back button at %1,%2").arg(at.x()).arg(at.y()));
            WindowClicks::click(win, at, Qt::BackButton);
        } else if (roll < 86) {
            // Tabs 0 to 5. A tab that cannot be clicked just makes an idle step.
            const int tab = pick(6);
            gRing.record(QStringLiteral("tab %1").arg(tab));
            mApp->clickTab(tab);
        } else if (roll < 90) {
            const int width = kWidths[pick(3)];
            gRing.record(QStringLiteral("resize to %1 px").arg(width));
            win->resize(width, win->height());
        } else if (roll < 96) {
            const QPoint at(pick(win->width()), pick(win->height()));
            // 120 is one notch of an ordinary wheel in Qt's units; the sign gives the direction.
            const int delta = chance(50) ? 120 : -120;
            gRing.record(QStringLiteral("wheel %1 at %2,%3 on %4").arg(delta).arg(at.x()).arg(at.y())
                             .arg(describe(WindowClicks::hitTest(win, at))));
            // n is drawn once, before the loop: 1 to 4 notches, all in one direction.
            for (int i = 0, n = 1 + pick(4); i < n; ++i)
                WindowClicks::wheel(win, at, delta);
        } else if (roll < 98) {
            // Controls drawn inside one widget (chips in a strip, painted tabs) get hit this way.
            const QPoint at(pick(win->width()), pick(win->height()));
            gRing.record(QStringLiteral("click point %1,%2 on %3").arg(at.x()).arg(at.y())
                             .arg(describe(WindowClicks::hitTest(win, at))));
            WindowClicks::click(win, at);
        } else {
            const QList<QWidget *> all = clickables(false);
            if (all.isEmpty())
                return;
            QWidget *target = all[pick(int(all.size()))];
            const QPoint at = WindowClicks::centreOf(win, target);
            gRing.record(QStringLiteral("double-click %1 at %2,%3").arg(describe(target)).arg(at.x()).arg(at.y()));
            WindowClicks::doubleClick(win, at);
        }
    }

    void keyStep() {
        const int roll = pick(100);
        QWidget *focus = QApplication::focusWidget();
        // The focused widget is named before the key is sent, as the key may move the focus or
        // delete the widget.
        const auto press = [](const QString &what, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
            gRing.record(what + QStringLiteral(" on ") +
                         (QApplication::focusWidget() ? QString::fromLatin1(QApplication::focusWidget()->metaObject()->className())
                                                      : QStringLiteral("nothing")));
            WindowClicks::key(key, modifiers);
        };
        if (roll < 30) {
            press(QStringLiteral("Tab"), Qt::Key_Tab);
        } else if (roll < 40) {
            // Qt delivers Shift+Tab as Key_Backtab, not as Key_Tab with a modifier.
            press(QStringLiteral("Shift+Tab"), Qt::Key_Backtab, Qt::ShiftModifier);
        } else if (roll < 55) {
            static const Qt::Key arrows[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right};
            press(QStringLiteral("arrow"), arrows[pick(4)]);
        } else if (roll < 70) {
            press(QStringLiteral("Return"), Qt::Key_Return);
        } else if (roll < 78) {
            press(QStringLiteral("Space"), Qt::Key_Space);
        } else if (roll < 86) {
            press(QStringLiteral("Escape"), Qt::Key_Escape);
        } else if (roll < 94 && focus && isTextField(focus) && focus->window() == window()) {
            // Types only where the focus already is; no field is clicked, which keeps the mouse
            // out of a keyboard-only walk.
            const QString text = randomText();
            mTyped << text;
            const bool enter = chance(15);
            gRing.record(QStringLiteral("type \"%1\"%2").arg(text, enter ? QStringLiteral(" + Return") : QString()));
            WindowClicks::type(text, enter);
        } else if (roll < 97) {
            // Rolls 86 to 93 land here too when no editable field has the focus, so Back then
            // takes 11 rolls in 100 instead of 3.
            press(QStringLiteral("Back (Alt+Left)"), Qt::Key_Left, Qt::AltModifier);
        } else {
            const int width = kWidths[pick(3)];
            gRing.record(QStringLiteral("resize to %1 px").arg(width));
            window()->resize(width, window()->height());
        }
    }

    FakeBackend &mBackend;
    // Walker::pick() and Walker::chance() draw from it as well, so a caller's own draws shift the
    // steps that follow.
    std::mt19937 mRng;
    WalkApp *mApp = nullptr;
    int mConversationSteps;
    int mSteps = 0;
    QStringList mTyped;
};

// The command line wins over the environment, and the environment over defaultMinutes. The
// application object must exist, since the arguments are read from it.
Options parseOptions(double defaultMinutes) {
    Options o;
    o.minutes = defaultMinutes;
    // A flag of its own, so that 0 can be asked for as a seed.
    bool seeded = false;
    if (const QByteArray m = qgetenv("PELORA_MONKEY_MINUTES"); !m.isEmpty())
        o.minutes = m.toDouble();
    if (const QByteArray s = qgetenv("PELORA_MONKEY_SEED"); !s.isEmpty()) {
        o.seed = s.toULongLong();
        seeded = true;
    }
    const QStringList args = QCoreApplication::arguments();
    // Stops one short of the end because a flag needs a value after it; a last "--seed" alone is
    // ignored. Of a repeated flag the last one counts.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--minutes"))
            o.minutes = args[i + 1].toDouble();
        else if (args[i] == QLatin1String("--seed")) {
            o.seed = args[i + 1].toULongLong();
            seeded = true;
        }
    }
    if (!seeded)
        o.seed = std::random_device{}();
    return o;
}

// Steps of the caller share the ring with the walker's, and each also tells the watchdog that the
// run is alive.
void record(const QString &step) { gRing.record(step); }

int recordedCount() { return gRing.count(); }

// The seed and name are set before the handlers that print them. Only the pointer to name is kept,
// so the text must outlive the handlers, as a string literal does.
void installFailureDumps(unsigned long long seed, const char *name) {
    gSeed = seed;
    gName = name;
    installHandlers();
    gRing.setTrace(qEnvironmentVariableIntValue("PELORA_MONKEY_TRACE") == 1);
}

double runTimed(const Options &options, const std::function<void(int, const std::function<bool()> &)> &segment) {
    // A main thread stuck in one step (a hang, a nested loop waiting for ever) ends the run
    // with the steps that led there.
    std::mutex finishLock;
    std::condition_variable finishedSignal;
    bool finished = false;
    // Taken before the thread starts: inside the watchdog, pthread_self would name the watchdog
    // itself.
    const pthread_t mainThread = pthread_self();
    std::thread watchdog([&] {
        // No real count is -1, so the first look always starts the clock afresh.
        int seen = -1;
        auto since = std::chrono::steady_clock::now();
        for (;;) {
            {
                // Wakes at the run's end at once; otherwise looks at the step count now and then.
                std::unique_lock lock(finishLock);
                // The condition is tested before waiting and after every wake, so an end that came
                // earlier is not missed and a stray wake does not stop the watchdog.
                if (finishedSignal.wait_for(lock, std::chrono::milliseconds(200), [&] { return finished; }))
                    break;
            }
            // Progress means a newly recorded step. A single step that records nothing more for
            // over 90 seconds counts as stuck, even if it is still working.
            const int now = gRing.count();
            if (now != seen) {
                seen = now;
                since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - since > std::chrono::seconds(kStuckSeconds)) {
                std::fprintf(stderr, "%s: no step ended for %d s: the App hangs\n", gName, kStuckSeconds);
                // Aborted on the main thread, whose stack tells where it stands; its handler
                // prints the steps and ends the process.
                if (pthread_kill(mainThread, SIGABRT) == 0)
                    return;
                // Reached only when the signal could not be sent; the steps are then printed from
                // this thread.
                dumpOnce();
                std::abort();
            }
        }
    });

    QElapsedTimer elapsed;
    elapsed.start();
    // 0.5 minutes give 30000 ms. A budget of 0 runs no segment at all.
    const qint64 budgetMs = qint64(options.minutes * 60'000);
    const std::function<bool()> timeUp = [&] { return elapsed.elapsed() >= budgetMs; };
    // Failed EXPECTs do not end the run; a fatal failure or the end of the time does.
    for (int index = 0; !timeUp() && !::testing::Test::HasFatalFailure(); ++index)
        segment(index, timeUp);
    {
        // Set under the lock, so the change cannot fall between the watchdog's test and its wait
        // and go unnoticed.
        const std::lock_guard lock(finishLock);
        finished = true;
    }
    finishedSignal.notify_one();
    // The watchdog uses locals of this function by reference, so it has to end before they go.
    // Destroying a thread that was not joined would also terminate the process.
    watchdog.join();
    // The time really taken, in seconds; it can exceed the budget, as the last segment still
    // finishes its step and stops the App.
    return elapsed.elapsed() / 1000.0;
}

Walker::Walker(FakeBackend &backend, unsigned long long seed, int conversationSteps)
    : mImpl(std::make_unique<Monkey>(backend, seed, conversationSteps)) {}
// Defined here, where Monkey is a complete type, which unique_ptr needs in order to delete it.
Walker::~Walker() = default;
int Walker::pick(int n) { return mImpl->pick(n); }
bool Walker::chance(int percent) { return mImpl->chance(percent); }
void Walker::attach(WalkApp *app) { mImpl->attach(app); }
void Walker::takeStep(bool keyboardOnly, bool inConversation) { mImpl->takeStep(keyboardOnly, inConversation); }
const QStringList &Walker::typed() const { return mImpl->typed(); }
int Walker::steps() const { return mImpl->steps(); }
int Walker::conversationSteps() const { return mImpl->conversationSteps(); }
void Walker::runSegment(int segment, bool signIn, bool keyboardOnly, const std::function<bool()> &timeUp) {
    mImpl->runSegment(segment, signIn, keyboardOnly, timeUp);
}
} // namespace monkey
