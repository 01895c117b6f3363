#pragma once

#include "widgets/kit/text/kit_text.h"

#include <QtCore/QList>
#include <QtWidgets/QWidget>

class QTextLayout;

// One paragraph made of runs in different styles ("Доступно: Германия" then a coloured
// "(смотреть все)"), wrapped at word boundaries over as many lines as it needs. Each run's style
// follows the theme it sits in; the line height is a multiple of the largest run's size (none:
// the fonts' own). Its height follows its width. It takes no mouse presses: put it inside a
// Pressable to make it tappable.
class KitTextRuns : public QWidget {
    Q_OBJECT
public:
    struct Run {
        QString text;
        KitTextStyle style;
    };

    explicit KitTextRuns(QList<Run> runs = {}, std::optional<qreal> lineHeight = std::nullopt, QWidget *parent = nullptr);
    ~KitTextRuns() override;

    void setRuns(QList<Run> runs);
    // The runs' texts joined.
    QString text() const;
    // The style run index is drawn with now.
    TextStyle resolvedStyle(int index) const;
    int runCount() const { return int(mRuns.size()); }
    // The lines shown at width.
    QStringList linesAt(qreal width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Lays the paragraph out at width; returns the height it takes.
    qreal layoutAt(QTextLayout &layout, qreal width) const;

    QList<Run> mRuns;
    std::optional<qreal> mLineHeight;
};
