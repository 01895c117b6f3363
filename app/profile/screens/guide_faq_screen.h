#pragma once

#include "profile/guide_faq_content.h"
#include "widgets/kit/controls/pressable.h"
#include "widgets/kit/text/kit_text.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class CatalogTabHeader;
class KitButton;
class QVariantAnimation;
class GuideFaqRowHeader;

// One question of the help: a rounded row on the surface colour with the question and an expand
// indicator; a tap expands it to show the answer below, another collapses it. Starts collapsed;
// the answer exists only while the row is expanded (or collapsing).
class GuideFaqRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kExpandMs = 200;

    explicit GuideFaqRow(const GuideFaqItem &item, QWidget *parent = nullptr);

    QString question() const { return mItem.question; }
    bool isExpanded() const { return mExpanded; }
    void setExpanded(bool expanded);
    // What a tap on the header does.
    void toggle() { setExpanded(!mExpanded); }

    Pressable *header() const;
    KitLabel *questionLabel() const { return mQuestion; }
    // Null while collapsed.
    KitLabel *answerLabel() const { return mAnswer; }
    // Opening and closing of the answer, 0 (collapsed) to 1.
    QVariantAnimation *expandAnimation() const { return mAnimation; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyProgress(qreal progress);
    void settle();
    int answerHeight() const;

    GuideFaqItem mItem;
    GuideFaqRowHeader *mHeader;
    KitLabel *mQuestion;
    QWidget *mBody;
    QPointer<KitLabel> mAnswer;
    QVariantAnimation *mAnimation;
    bool mExpanded = false;
    qreal mProgress = 0;
};

// "Справка": the built-in help. A button that opens a support request, then every section of the
// help with its questions, all collapsed when the page opens.
class GuideFaqScreen : public QWidget {
    Q_OBJECT
public:
    explicit GuideFaqScreen(QWidget *parent = nullptr);

    CatalogTabHeader *header() const { return mHeader; }
    KitButton *supportButton() const { return mSupport; }
    QList<KitLabel *> sectionTitles() const { return mSectionTitles; }
    QList<GuideFaqRow *> rows() const { return mRows; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CatalogTabHeader *mHeader;
    KitButton *mSupport;
    QList<KitLabel *> mSectionTitles;
    QList<GuideFaqRow *> mRows;
};
