#pragma once

#include "MemoEdit.h"

#include <QApplication>
#include <QFontDatabase>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

// A shown edit of Columns x Lines cells of a fixed-pitch font, without a frame, so that its
// client area is exactly the text area plus the document margins.
inline std::unique_ptr<TMemoEdit> NewEdit(int Columns = 10, int Lines = 5) {
    auto Edit = std::make_unique<TMemoEdit>();
    Edit->setFrameStyle(0);
    QFont F = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    F.setPixelSize(13);
    F.setHintingPreference(QFont::PreferFullHinting);
    Edit->setFont(F);
    const QFontMetrics M(Edit->font());
    const int Margin = int(Edit->document()->documentMargin());
    Edit->resize(Columns * M.horizontalAdvance(QLatin1Char('x')) + 2 * Margin + 1,
                 Lines * Edit->LinePitch() + 2 * Margin);
    Edit->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Edit.get()));
    return Edit;
}
