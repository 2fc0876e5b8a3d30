// The lazy line layout against a bare document, no widget. Without a widget Qt wraps at no
// width: blocks get several lines from line separators (U+2028) instead, which the edit never
// holds (it keeps a stand-in) and the fit table cannot bound, so they are laid out, while the
// others are counted without a layout as long as they fit within the wrap width given.
#include "LineLayout.h"

#include <QCoreApplication>
#include <QPlainTextDocumentLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <optional>

namespace {

struct TLaidDoc {
    QTextDocument Doc;
    TTextMirror Mirror{Doc};
    TLineLayout Lines{Doc, Mirror, [] { return 10000.0; }};
    TLaidDoc() {
        Doc.setDocumentLayout(new QPlainTextDocumentLayout(&Doc));
        QObject::connect(&Doc, &QTextDocument::contentsChange, [this](int P, int R, int A) {
            if (Mirror.Changed(P, R, A))
                Lines.Changed(P, A);
            else
                Lines.MarkAllDirty();
        });
    }
    // The lines the text has: one per block and one more per separator.
    int Exact() const {
        return Doc.blockCount() + int(Doc.toRawText().count(QChar::LineSeparator));
    }
    // Replaces the blocks [From, To) by Text, as the edit does: prepared first.
    void Replace(int From, int To, const QString& Text) {
        const QTextBlock A = Doc.findBlockByNumber(From);
        const QTextBlock B = Doc.findBlockByNumber(To);
        const int QFrom = A.position();
        const int QTo = B.isValid() ? B.position() : Doc.characterCount() - 1;
        Lines.PrepareEdit(QFrom, QTo);
        QTextCursor C(&Doc);
        C.setPosition(QFrom);
        C.setPosition(QTo, QTextCursor::KeepAnchor);
        C.insertText(Text);
    }
};

QString Script(int Blocks) {
    QString S;
    for (int I = 0; I < Blocks; ++I) {
        if (I) S += QChar('\n');
        S += I % 5 == 0 ? QStringLiteral("a\u2028b\u2028c") : QStringLiteral("select a");
    }
    return S;
}

TEST(LineLayout, LaysOutOnlyAsFarAsAskedAndTheRestInSlices) {
    TLaidDoc D;
    D.Doc.setPlainText(Script(500));
    D.Lines.LayToLine(20);
    EXPECT_LT(D.Lines.LaidTo(), 20);
    EXPECT_GT(D.Lines.LinesLaid(), 20);
    const QTextBlock Last = D.Doc.findBlockByNumber(D.Lines.LaidTo() - 1);
    EXPECT_EQ(D.Lines.LinesLaid(), Last.firstLineNumber() + Last.lineCount());
    D.Lines.LayTo(100);
    EXPECT_EQ(D.Lines.LaidTo(), 101);
    EXPECT_FALSE(D.Lines.AllLaid());
    // Blocks that surely fit on one line are counted, the others laid out.
    EXPECT_EQ(D.Doc.findBlockByNumber(50).layout()->lineCount(), 3);
    EXPECT_EQ(D.Doc.findBlockByNumber(51).layout()->lineCount(), 0);
    EXPECT_EQ(D.Doc.findBlockByNumber(51).lineCount(), 1);
    for (int I = 0; I < 1000 && !D.Lines.AllLaid(); ++I)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ASSERT_TRUE(D.Lines.AllLaid());
    EXPECT_EQ(D.Lines.LinesLaid(), D.Exact());
    EXPECT_EQ(D.Doc.lineCount(), D.Exact());
}

// Whatever was laid out before an edit, the count afterwards is exact, the latest mark keeps
// its count, and the difference since it, when answered, is the edit's.
TEST(LineLayout, EditsKeepCountsAndMarksExact) {
    const struct {
        const char* Name;
        int From, To;
        QString Put;
    } Edits[] = {
        {"a separator typed above the frontier", 3, 4, QStringLiteral("x\u2028y")},
        {"lines removed across the frontier", 10, 60, QString()},
        {"a long paste above it", 1, 1, Script(200) + QChar('\n')},
        {"lines inserted at the end", 400, 400, QStringLiteral("new\nli\u2028nes\n")},
        {"everything replaced", 0, 10000, Script(30)},
    };
    for (int Laid : {0, 1, 2}) { // nothing, the top, everything
        TLaidDoc D;
        D.Doc.setPlainText(Script(400));
        for (const auto& E : Edits) {
            SCOPED_TRACE(std::string(E.Name) + ", laid out " + std::to_string(Laid));
            if (Laid == 1) D.Lines.LayToLine(30);
            if (Laid == 2) D.Lines.LayAll();
            const TLineMark Mark = D.Lines.MarkLines();
            const int Before = D.Exact();
            D.Replace(E.From, std::min(E.To, D.Doc.blockCount()), E.Put);
            const std::optional<int> Since = D.Lines.LinesSince(Mark);
            EXPECT_EQ(D.Lines.LinesAt(Mark), std::optional<int>(Before));
            if (Since) {
                EXPECT_EQ(*Since, D.Exact() - Before);
            }
            // Lines in order, as a pass asks, from the block of the previous answer.
            for (int L = 0; L < D.Exact(); L += 3)
                ASSERT_EQ(D.Lines.LineFromChar(D.Lines.LineIndex(L)), L) << "line " << L;
            EXPECT_EQ(D.Lines.LineIndex(D.Exact()), -1);
            D.Lines.LayAll();
            EXPECT_EQ(D.Lines.LinesLaid(), D.Exact());
            for (QTextBlock B = D.Doc.begin(); B.isValid(); B = B.next())
                ASSERT_EQ(B.lineCount(), 1 + int(B.text().count(QChar::LineSeparator)))
                    << "block " << B.blockNumber();
        }
    }
}

// As the edit does before a re-wrap: the latest mark's count is made known first, and stays
// known while the text is laid out anew.
TEST(LineLayout, AMarkResolvedBeforeARewrapKeepsItsCount) {
    TLaidDoc D;
    D.Doc.setPlainText(Script(300));
    D.Lines.LayToLine(10);
    const TLineMark Mark = D.Lines.MarkLines();
    const int Count = D.Exact();
    D.Lines.ResolveMark();
    D.Lines.MarkAllDirty();
    EXPECT_TRUE(D.Lines.RewrappedSince(Mark));
    EXPECT_FALSE(D.Lines.LinesSince(Mark).has_value());
    EXPECT_EQ(D.Lines.LinesAt(Mark), std::optional<int>(Count));
    D.Lines.LayToLine(50);
    EXPECT_TRUE(D.Lines.RewrappedSince(Mark)); // until laid out whole
    D.Lines.LayAll();
    EXPECT_FALSE(D.Lines.RewrappedSince(Mark));
    EXPECT_EQ(D.Lines.LinesLaid(), Count);
}

} // namespace
