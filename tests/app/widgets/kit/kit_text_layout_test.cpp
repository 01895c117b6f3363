#include "app/widgets/kit/themed_host.h"
#include "window_clicks.h"

#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/controls/pressable.h"

#include <QtWidgets/QLabel>

namespace {

const QChar kKitEllipsis(0x2026);

KitTextStyle kitLayoutTestStyle() { return KitLabel::style(FontRole::Text, 14, 400, KitColor::TextSecondary); }

// A nested flow whose preferred size is all its items on one row.
class KitFlowTestWideRow : public QWidget {
public:
    QSize sizeHint() const override { return QSize(6 * 80 + 5 * 6, 20); }
};

} // namespace

TEST(KitElidedLabelTest, CutsAfterItsLastLine) {
    const QString text = QStringLiteral("Германия — Нидерланды — Финляндия — Швеция и ещё 21 локация");
    KitElidedLabel one(text, kitLayoutTestStyle(), 1);
    KitElidedLabel two(text, kitLayoutTestStyle(), 2);
    const qreal full = QFontMetricsF(one.resolvedStyle().font).horizontalAdvance(text);

    EXPECT_EQ(one.linesAt(full + 2), QStringList{text}) << "fits: shown whole";
    EXPECT_FALSE(one.isElidedAt(full + 2));
    const QStringList cut = one.linesAt(full / 2);
    ASSERT_EQ(cut.size(), 1);
    EXPECT_TRUE(cut[0].endsWith(kKitEllipsis));
    EXPECT_TRUE(one.isElidedAt(full / 2));
    EXPECT_FALSE(one.hasHeightForWidth());

    // Two lines: the first is a whole run of words, the second takes the rest and is cut.
    const QStringList lines = two.linesAt(full / 3);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(text.startsWith(lines[0]));
    EXPECT_FALSE(lines[0].endsWith(kKitEllipsis));
    EXPECT_TRUE(lines[1].endsWith(kKitEllipsis));
    EXPECT_EQ(two.linesAt(full + 2).size(), 1);
    EXPECT_TRUE(two.hasHeightForWidth());
    EXPECT_EQ(two.heightForWidth(int(full / 3)), 2 * two.heightForWidth(int(full + 2)));
    EXPECT_EQ(two.heightForWidth(int(full / 10)), two.heightForWidth(int(full / 3))) << "never more than two lines";
}

TEST(KitElidedLabelTest, ColourFollowsTheTheme) {
    for (ThemeMode mode : kBothThemes) {
        ThemedHost host(mode);
        auto *label = host.add(new KitElidedLabel(QStringLiteral("Swift VPN"), kitLayoutTestStyle()));
        EXPECT_EQ(label->resolvedStyle().color, host.palette().textSecondary);
    }
}

TEST(KitFlowLayoutTest, AnItemWiderThanTheRowTakesTheRowsWidth) {
    // A nested flow: its preferred size is one long row, narrower it wraps.
    QWidget outer;
    auto *flow = new KitFlowLayout(&outer, 6, 2);
    auto *first = new QLabel(QStringLiteral("LTE"));
    flow->addWidget(first);
    auto *nested = new KitFlowTestWideRow;
    auto *inner = new KitFlowLayout(nested, 6, 6);
    for (int i = 0; i < 6; ++i) {
        auto *chip = new QLabel(QStringLiteral("Рекомендуем"));
        chip->setFixedSize(80, 20);
        inner->addWidget(chip);
    }
    flow->addWidget(nested);

    outer.resize(200, flow->heightForWidth(200));
    flow->setGeometry(QRect(0, 0, 200, outer.height()));
    EXPECT_EQ(nested->width(), 200);
    EXPECT_EQ(nested->height(), inner->heightForWidth(200)) << "the height for that width";
    EXPECT_GT(nested->height(), 20);
}

// Rows of answers, cards and chips are pressables with labels in them: a press on the text is the
// row's, whatever the label's style (a line height lays several lines out as markup).
TEST(KitLabelTest, APressOnTheTextOfALabelInARowIsTheRows) {
    struct Case {
        const char *name;
        KitTextStyle style;
        bool wrap;
        QString text;
    };
    const QList<Case> cases = {
        {"plain", KitLabel::body(), false, QStringLiteral("Нет")},
        {"line height, one line", KitLabel::style(FontRole::Text, 15, 600, KitColor::TextPrimary, 1.3), false,
         QStringLiteral("Да")},
        {"line height, wrapped", KitLabel::style(FontRole::Text, 13, 400, KitColor::TextSecondary, 1.4), true,
         QStringLiteral("Подбор VPN за минуту: ответьте на несколько вопросов")},
        {"line height, two lines", &AppTypography::navTitle, false, QStringLiteral("Сравнение\nот 12 марта")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ThemedHost host(ThemeMode::Light);
        auto *row = host.add(new Pressable);
        auto *column = new QVBoxLayout(row);
        auto *label = new KitLabel(c.text, c.style);
        label->setWordWrap(c.wrap);
        column->addWidget(label);
        int taps = 0;
        QObject::connect(row, &Pressable::clicked, row, [&taps] { ++taps; });
        ASSERT_TRUE(WindowClicks::activate(&host.window));
        EXPECT_EQ(label->plainText(), c.text);
        ASSERT_TRUE(WindowClicks::clickText(&host.window, c.text));
        EXPECT_EQ(taps, 1);
        // Only texts of several lines need markup.
        EXPECT_EQ(label->textFormat() == Qt::RichText, c.wrap || c.text.contains(QLatin1Char('\n')));
    }
}
