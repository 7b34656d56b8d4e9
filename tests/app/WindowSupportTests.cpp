#include "Widgets/WindowSupport.h"

#include <QTextDocumentFragment>

#include <gtest/gtest.h>

using namespace vt;

// Outside text in a tooltip reads as written, markup and all, whatever it looks like.
TEST(PlainToolTip, ShowsMarkupAsWritten) {
    for (const QString& text : {QStringLiteral("<img src=\"file:///etc/passwd\"> 회의"), QStringLiteral("a & b <i>c</i>"),
                               QStringLiteral("kim@corp.com"), QStringLiteral("첫 줄\n둘째 줄")}) {
        const QString tip = plainToolTip(text);
        EXPECT_TRUE(Qt::mightBeRichText(tip)) << tip.toStdString();
        EXPECT_EQ(QTextDocumentFragment::fromHtml(tip).toPlainText().replace(QChar::LineSeparator, u'\n'), text)
            << tip.toStdString();
    }
    EXPECT_EQ(plainToolTip(QString()), QString());
}
