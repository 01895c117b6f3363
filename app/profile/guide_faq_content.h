#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

// The built-in help: questions and answers in four sections, shown by the help page.

struct GuideFaqItem {
    QString question;
    QString answer;
};

struct GuideFaqSection {
    QString title;
    QList<GuideFaqItem> items;
};

// The sections in the order the page shows them.
const QList<GuideFaqSection> &guideFaqSections();

// What the help page's "Написать в поддержку" does: a support request with the source "faq".
void openSupportFromGuideFaq();
