// The read-only views as a participant meets them: what they paint, and that
// nothing a participant does reaches them.
#include "rtfview/dbrichedit.h"
#include "rtfview/richview.h"

#include "materials/memtable.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "rtftest.h"

namespace {

// Pixels of an image close to a colour.
int countNear(const QImage& img, QColor c, int tolerance = 40)
{
    // The distance is the sum of the three channel differences. With tolerance 40, (235, 10, 10)
    // still counts as red, 20 + 10 + 10, but (234, 10, 10) does not. This leaves out most of the
    // blended pixels at letter edges.
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            if (std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) + std::abs(p.blue() - c.blue()) <=
                tolerance)
                ++n;
        }
    return n;
}

// Red text on the first line, then many lines, then a blue line at the end.
const QByteArray kLong = [] {
    // \fs48 stands outside the red group, so all the lines are 24 points high and the blue one
    // lies far below a small view.
    QByteArray s = "{\\rtf1\\ansi{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
                   "\\fs48{\\cf1 REDREDREDRED}\\par ";
    for (int i = 0; i < 80; ++i)
        s += "line " + QByteArray::number(i) + "\\par ";
    s += "{\\cf2 BLUEBLUEBLUE}\\par}";
    return s;
}();

// Qt normally paints disabled widgets with a greyed palette. The grab before disabling is the
// reference, and the pixel counts make sure that two equal images are not merely both blank.
TEST(RichView, DisabledViewKeepsTheColoursAsWritten)
{
    rtf::RichView view;
    view.resize(400, 200);
    view.setRtf("{\\rtf1\\ansi{\\colortbl;\\red255\\green0\\blue0;}\\fs72{\\cf1 RED} black\\par}");
    const QImage enabled = view.grab().toImage();
    view.setEnabled(false);
    const QImage disabled = view.grab().toImage();
    EXPECT_GT(countNear(disabled, QColor(255, 0, 0)), 50);
    EXPECT_GT(countNear(disabled, QColor(0, 0, 0), 30), 50); // automatic colour: black, not grey
    EXPECT_EQ(disabled, enabled);
}

TEST(RichView, ShowsTheBeginningAndNothingScrollsIt)
{
    rtf::RichView view;
    view.resize(300, 150);
    view.setRtf(kLong);
    view.show();
    // A turn of -1200 is ten wheel notches down. It is sent straight to the view, as are the keys,
    // so focus plays no part.
    QWheelEvent wheel(QPointF(50, 50), view.mapToGlobal(QPointF(50, 50)), QPoint(0, -1200), QPoint(0, -1200),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_PageDown);
    const QImage img = view.grab().toImage();
    EXPECT_GT(countNear(img, QColor(255, 0, 0)), 30);
    // A single blue pixel would mean that the view had moved to the last line.
    EXPECT_EQ(countNear(img, QColor(0, 0, 255)), 0);
}

TEST(RichView, TakesNoFocusAndCannotBeEdited)
{
    QWidget screen;
    auto* layout = new QVBoxLayout(&screen);
    auto* edit = new QLineEdit(&screen);
    auto* view = new rtf::RichView(&screen);
    layout->addWidget(edit);
    layout->addWidget(view);
    view->setRtf("{\\rtf1 text\\par}");
    screen.resize(300, 300);
    screen.show();
    // Focus is only given inside the active window, so without this the hasFocus checks would
    // prove little.
    QApplication::setActiveWindow(&screen);
    edit->setFocus();
    EXPECT_EQ(view->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_FALSE(view->hasFocus());
    QTest::keyClick(&screen, Qt::Key_Tab);
    EXPECT_FALSE(view->hasFocus());
    // QTest delivers keys to the widget it is given even without focus, so this checks that the
    // view itself ignores typing.
    QTest::keyClicks(view, "typed");
    QTest::keyClick(view, Qt::Key_Delete);
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view->text(), "text\n");
}

// Empty bytes must clear the earlier text and not leave it standing. An empty document gives "",
// without the newline that ends a paragraph.
TEST(RichView, EmptyBytesEmptyTheView)
{
    rtf::RichView view;
    view.setRtf("{\\rtf1 text}");
    view.setRtf(QByteArray());
    EXPECT_TRUE(view.document()->isEmpty());
    EXPECT_EQ(view.text(), "");
}

TEST(RichView, RenderedImageMatchesTheScreen)
{
    rtf::RichView view;
    view.resize(320, 120);
    view.setRtf("{\\rtf1\\ansi{\\colortbl;\\red0\\green128\\blue0;}\\fs40{\\cf1 green}\\par}");
    // QImage equality also compares the pixel format, so the grab is converted to the one
    // renderToImage is expected to return.
    const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage rendered = view.renderToImage();
    EXPECT_EQ(rendered.size(), QSize(320, 120));
    EXPECT_EQ(shown, rendered);
}

} // namespace
