/*
 * Lays out a page's top bar at a fixed height: a back button, an elided title and a row of
 * actions. The title stays centred because balanceSides() gives both sides equal width, and
 * addAction() repeats that calculation as the row grows. A title change goes to both the label and
 * KitPageTitle. A back click calls the navigator first and then emits backTapped.
 */
#include "widgets/kit/pages/kit_page_bar.h"
#include "widgets/kit/style/app_icon.h"

#include "theme/app_palette.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/style/kit_theme.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/navigation/page_title.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include <algorithm>

namespace {

} // namespace

KitPageBar::KitPageBar(const QString &title, QWidget *parent)
    : QWidget(parent), mBack(new KitIconButton(AppIcon::Back, KitColor::TextPrimary)),
      mTitle(new KitElidedLabel(title, KitLabel::style(FontRole::Display, 17, 600, KitColor::TextPrimary))) {
    setObjectName(QStringLiteral("kitPageBar"));
    KitPageTitle::mark(this, title);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
    repaintOnThemeChange(this);

    mBack->setObjectName(QStringLiteral("kitPageBarBack"));
    mBack->setToolTip(QStringLiteral("Назад"));
    mTitle->setObjectName(QStringLiteral("kitPageBarTitle"));
    mTitle->setHorizontalAlignment(Qt::AlignHCenter);

    // An empty spacer beside the back button; balanceSides() widens it when the actions need more
    // room than the button.
    mLeadPad = new QWidget;
    mActions = new QWidget;
    mActions->setObjectName(QStringLiteral("kitPageBarActions"));
    mActionsRow = new QHBoxLayout(mActions);
    mActionsRow->setContentsMargins(0, 0, 0, 0);
    mActionsRow->setSpacing(4);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(0);
    row->addWidget(mBack, 0, Qt::AlignVCenter);
    row->addWidget(mLeadPad);
    row->addSpacing(8);
    row->addWidget(mTitle, 1, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addWidget(mActions, 0, Qt::AlignVCenter);
    balanceSides();

    connect(mBack, &QAbstractButton::clicked, this, [this] {
        // The emit that follows still uses this bar, so the call must not delete it synchronously;
        // the navigator deletes closed routes later.
        Navigator::finish(this);
        emit backTapped();
    });
}

// The action becomes a child of the actions container, which then owns it, and lands to the right
// of earlier ones.
void KitPageBar::addAction(QWidget *action) {
    mActionsRow->addWidget(action, 0, Qt::AlignVCenter);
    balanceSides();
}

QList<QWidget *> KitPageBar::actions() const {
    QList<QWidget *> list;
    for (int i = 0; i < mActionsRow->count(); ++i) {
        if (QWidget *w = mActionsRow->itemAt(i)->widget())
            list << w;
    }
    return list;
}

void KitPageBar::balanceSides() {
    const int back = mBack->sizeHint().width();
    const int actions = mActionsRow->count() > 0 ? mActionsRow->sizeHint().width() : 0;
    // Taking the larger width keeps the pad from going negative. With a 40 px button and 96 px of
    // actions, side is 96 and the pad 56, so 40 + 56 matches the right. With no actions, the empty
    // container still reserves 40 px.
    const int side = std::max(back, actions);
    mActions->setFixedWidth(side);
    mLeadPad->setFixedWidth(side - back);
}

QString KitPageBar::title() const { return mTitle->text(); }

void KitPageBar::setTitle(const QString &title) {
    mTitle->setText(title);
    // Repeats the constructor's mark so that the page title follows the visible text.
    KitPageTitle::mark(this, title);
}

QSize KitPageBar::sizeHint() const { return QSize(QWidget::sizeHint().width(), kHeight); }

void KitPageBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), AppPalette::of(this).surface);
}

#include "moc_kit_page_bar.cpp"
