#pragma once

#include <QtWidgets/QScrollArea>

class QHBoxLayout;

// A row of widgets that scrolls sideways when it is wider than its place (chips, tiles of similar
// items). No scroll bar and no frame; a vertical wheel turn scrolls it sideways while it can
// move, then goes on to the page around it. Items keep their size hints and are centred
// vertically; the row is as high as its tallest item.
//   auto *strip = new KitHorizontalStrip(12);
//   strip->setContentMargins(QMargins(16, 0, 16, 0));
//   for (...) strip->addWidget(new Tile(...));
class KitHorizontalStrip : public QScrollArea {
    Q_OBJECT
public:
    explicit KitHorizontalStrip(int spacing = 8, QWidget *parent = nullptr);

    void addWidget(QWidget *item);
    // Deletes every item.
    void clear();
    int count() const;
    QWidget *itemAt(int index) const;
    void setContentMargins(const QMargins &margins);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    QWidget *mRow;
    QHBoxLayout *mLayout;
};
