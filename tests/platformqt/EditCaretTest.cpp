// The caret's hide counter and its painting, on a bare widget and an image.
#include "EditCaret.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Paints the caret onto a white image and tells whether it left its bar.
bool Painted(TEditCaret& Caret, bool Active) {
    QImage Image(20, 20, QImage::Format_RGB32);
    Image.fill(Qt::white);
    QPainter P(&Image);
    Caret.Paint(P, QRect(5, 2, 3, 10), Active);
    P.end();
    const bool Bar = Image.pixelColor(5, 2) == Qt::black && Image.pixelColor(5, 11) == Qt::black;
    EXPECT_EQ(Image.pixelColor(6, 5), Qt::white); // one pixel wide
    EXPECT_EQ(Image.pixelColor(5, 12), Qt::white);
    return Bar;
}

TEST(EditCaret, HidingNestsAndAPaintWhileHiddenIsMissed) {
    QWidget Viewport;
    TEditCaret Caret(Viewport, Viewport);
    EXPECT_TRUE(Painted(Caret, true));
    EXPECT_FALSE(Painted(Caret, false)); // without the focus, or read-only
    EXPECT_FALSE(Caret.Missed());
    Caret.Hide();
    Caret.Hide();
    EXPECT_FALSE(Caret.Visible());
    EXPECT_FALSE(Painted(Caret, true));
    EXPECT_TRUE(Caret.Missed());
    EXPECT_FALSE(Caret.Show());
    EXPECT_FALSE(Caret.Visible());
    EXPECT_TRUE(Caret.Show());
    EXPECT_TRUE(Caret.Visible());
    EXPECT_TRUE(Caret.Missed()); // until the next paint draws it
    EXPECT_TRUE(Painted(Caret, true));
    EXPECT_FALSE(Caret.Missed());
}

} // namespace
