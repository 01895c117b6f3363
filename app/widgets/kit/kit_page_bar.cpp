/*
 * Arranges a back button, a title and a right-hand slot in one fixed-height row, over a surface
 * colour read from the palette at each paint. The slot holds either an empty spacer or the
 * caller's control, and setTrailing swaps them by showing or hiding the spacer.
 */
#include "widgets/kit/kit_page_bar.h"

#include "theme/app_palette.h"
#include "widgets/kit/kit_buttons.h"
#include "widgets/kit/kit_text.h"
#include "widgets/kit/kit_theme.h"
#include "widgets/kit/navigator.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

namespace {

constexpr uint kPageBarBackIcon = 0xF14F;

} // namespace

KitPageBar::KitPageBar(const QString &title, QWidget *parent)
    : QWidget(parent), mBack(new KitIconButton(kPageBarBackIcon, KitColor::TextPrimary)),
      mTitle(new KitLabel(title, KitLabel::style(FontRole::Display, 17, 600, KitColor::TextPrimary))),
      mTrailingRoom(new QWidget) {
    setObjectName(QStringLiteral("kitPageBar"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
    repaintOnThemeChange(this);

    mBack->setObjectName(QStringLiteral("kitPageBarBack"));
    mBack->setToolTip(QStringLiteral("Назад"));
    mTitle->setObjectName(QStringLiteral("kitPageBarTitle"));
    mTitle->setAlignment(Qt::AlignCenter);
    mTitle->setTextInteractionFlags(Qt::NoTextInteraction);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    row->addWidget(mBack, 0, Qt::AlignVCenter);
    // The title alone has a stretch factor, so it takes all the width that the two side widgets
    // leave.
    row->addWidget(mTitle, 1);
    // As wide as the back button, so the title stays centred on the bar.
    mTrailingRoom->setFixedSize(mBack->sizeHint());
    row->addWidget(mTrailingRoom, 0, Qt::AlignVCenter);

    connect(mBack, &QAbstractButton::clicked, this, [this] {
        // The route is asked to close before the signal goes out, so slots of backTapped run after
        // that request.
        Navigator::finish(this);
        emit backTapped();
    });
}

void KitPageBar::setTrailing(QWidget *trailing) {
    // Passing the current control again must stop here: the delete below would destroy the widget
    // about to be installed.
    if (trailing == mTrailing)
        return;
    auto *row = static_cast<QHBoxLayout *>(layout());
    delete mTrailing;
    mTrailing = trailing;
    // A hidden widget takes no space in a box layout, so the spacer and the control never both
    // hold room.
    mTrailingRoom->setVisible(!trailing);
    if (trailing)
        row->addWidget(trailing, 0, Qt::AlignVCenter);
}

QString KitPageBar::title() const { return mTitle->plainText(); }

void KitPageBar::setTitle(const QString &title) { mTitle->setText(title); }

QSize KitPageBar::sizeHint() const { return QSize(QWidget::sizeHint().width(), kHeight); }

void KitPageBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), AppPalette::of(this).surface);
}
