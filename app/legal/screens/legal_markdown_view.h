#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QTextEdit>

// A legal document's Markdown, styled from the palette: paragraphs and list items in
// textSecondary, headings in textPrimary (third level in the link colour), links, bullets and
// third-level headings in accentStrong on a light theme and accentSoft on a dark one, block
// quotes on a tinted box with an accent edge, tables with hairlines. The text is selectable;
// links are drawn but do nothing. The view never scrolls: it is as tall as its text at its
// width, so the page around it scrolls as one. Restyles when the theme changes.
class LegalMarkdownView : public QTextEdit {
    Q_OBJECT
public:
    explicit LegalMarkdownView(QWidget *parent = nullptr);

    void setMarkdownText(const QString &markdown);
    QString markdownText() const { return mMarkdown; }

    // Links, bullets and third-level headings, for the theme the view sees now.
    QColor linkColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void restyle();
    void paintQuoteBoxes(QPainter &painter) const;
    int documentHeight() const;
    void fitHeight();

    QString mMarkdown;
    bool mRestyling = false;
};
