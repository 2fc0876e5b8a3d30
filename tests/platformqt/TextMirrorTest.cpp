// The text mirror against a bare document, no widget: after any edit its snapshot, real text and
// position map are those of a mirror made from scratch.
#include "TextMirror.h"

#include <QPlainTextDocumentLayout>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Keeps one mirror in step with a live document through the change signal alone, so a test edits
// Doc and then compares Mirror with it. Doc stands first because members are built in order and
// Mirror is made from it.
struct TMirrored {
    QTextDocument Doc;
    TTextMirror Mirror{Doc};
    TMirrored() {
        // Without a layout the document reports no changes.
        Doc.setDocumentLayout(new QPlainTextDocumentLayout(&Doc));
        // The lambda runs inside the edit that emits the signal, so Mirror has taken the change in
        // by the time the edit returns.
        QObject::connect(&Doc, &QTextDocument::contentsChange,
                         [this](int P, int R, int A) { Mirror.Changed(P, R, A); });
    }
    std::string Snapshot() const {
        std::string S(size_t(Mirror.Length()), '\0');
        Mirror.GetTextAt(0, S.data(), Mirror.Length());
        return S;
    }
    // Takes Qt positions, where a line break counts as one. With QFrom equal to QTo nothing is
    // selected and the text is only inserted.
    void Replace(int QFrom, int QTo, const QString& Text) {
        QTextCursor C(&Doc);
        C.setPosition(QFrom);
        C.setPosition(QTo, QTextCursor::KeepAnchor);
        C.insertText(Text);
    }
};

TEST(TextMirror, FollowsEveryEdit) {
    TMirrored M;
    // The steps share one document and depend on their order: the 8 in the second is the length of
    // "select a", and the third removes the break put there.
    const struct {
        const char* Name;
        std::function<void(TMirrored&)> Do;
    } Steps[] = {
        {"typed into the empty text", [](TMirrored& T) { T.Replace(0, 0, "select a"); }},
        {"lines added at the end", [](TMirrored& T) { T.Replace(8, 8, "\nfrom b\nwhere c"); }},
        {"a break removed", [](TMirrored& T) { T.Replace(8, 9, ""); }},
        {"characters outside the code page",
         [](TMirrored& T) {
             // Adds four Qt positions, as the last character is a surrogate pair.
             T.Replace(2, 2, QString::fromUtf8("\xE2\x86\x92\xC3\xA4\xF0\x9F\x98\x80"));
         }},
        {"a stretch across blocks replaced", [](TMirrored& T) { T.Replace(4, 16, "x\ny\n"); }},
        {"the whole document replaced",
         [](TMirrored& T) {
             QTextCursor C(&T.Doc);
             C.select(QTextCursor::Document);
             C.insertText("a\n\nb");
         }},
        {"undone", [](TMirrored& T) { T.Doc.undo(); }},
        {"a paste too large to copy block by block",
         [](TMirrored& T) {
             QString Big;
             for (int I = 0; I < 5000; ++I)
                 Big += QString::fromUtf8("select \xE2\x82\xAC\xE2\x86\x92\xC3\xA4 x\n");
             T.Replace(1, 2, Big);
         }},
        {"set anew", [](TMirrored& T) { T.Doc.setPlainText("one\ntwo\n"); }},
    };
    for (const auto& S : Steps) {
        SCOPED_TRACE(S.Name);
        S.Do(M);
        const TTextMirror Fresh(M.Doc);
        ASSERT_EQ(M.Mirror.Length(), Fresh.Length());
        std::string Expected(size_t(Fresh.Length()), '\0');
        Fresh.GetTextAt(0, Expected.data(), Fresh.Length());
        EXPECT_EQ(M.Snapshot(), Expected);
        std::string Real = M.Doc.toPlainText().toStdString();
        // The inserted CR moves the LF to I + 1, so the search resumes at I + 2; from I + 1 it
        // would find the same LF forever.
        for (size_t I = Real.find('\n'); I != std::string::npos; I = Real.find('\n', I + 2))
            Real.insert(I, "\r");
        EXPECT_EQ(M.Mirror.TextRange(0, M.Mirror.Length()), Real);
    }
}

TEST(TextMirror, SnapshotOneBytePerPosition) {
    TMirrored M;
    M.Doc.setPlainText(QString::fromUtf8("\xC3\xA4\xE2\x82\xAC\xE2\x86\x92\t\nz"));
    // Seven positions: the break takes 4 and 5, and the arrow, which has no byte of its own, shows
    // as a question mark.
    EXPECT_EQ(M.Snapshot(), "\xE4\x80?\t\r\nz");
    char Buf[4] = {'-', '-', '-', '-'};
    EXPECT_EQ(M.Mirror.GetTextAt(5, Buf, 4), 2); // clamped; nothing past the copied bytes
    EXPECT_EQ(std::string(Buf, 4), "\nz--");
    EXPECT_EQ(M.Mirror.TextRange(4, 5), "\r"); // half a line break
    // Two positions give six bytes here, since this text is UTF-8.
    EXPECT_EQ(M.Mirror.TextRange(1, 3), "\xE2\x82\xAC\xE2\x86\x92");
}

// Every Qt position maps to a Win position and back; the LF of a CR LF maps to its block's end;
// the block of a position is right whatever order the positions are asked in.
TEST(TextMirror, PositionMap) {
    TMirrored M;
    M.Doc.setPlainText(QString::fromUtf8("ab\n\ncd\xF0\x9F\x98\x80\ne"));
    std::vector<int> BlockOf, Qt; // by Win position
    for (QTextBlock B = M.Doc.begin(); B.isValid(); B = B.next()) {
        // A block's length includes its separator, hence the - 1.
        for (int K = 0; K < B.length() - 1; ++K)
            BlockOf.push_back(B.blockNumber()), Qt.push_back(B.position() + K);
        if (!B.next().isValid()) break;
        const int End = B.position() + B.length() - 1;
        // CR and LF share the break's single Qt position: Win 2 and 3 both give Qt 2 after "ab".
        BlockOf.insert(BlockOf.end(), {B.blockNumber(), B.blockNumber()});
        Qt.insert(Qt.end(), {End, End});
    }
    ASSERT_EQ(int(BlockOf.size()), M.Mirror.Length());
    // Starts from Qt positions because the other way round cannot give back both halves of a
    // break.
    for (int Q = 0; Q < M.Doc.characterCount() - 1; ++Q)
        EXPECT_EQ(M.Mirror.ToQt(M.Mirror.ToWin(Q)), Q) << Q;
    std::vector<int> Order;
    for (int W = 0; W < M.Mirror.Length(); ++W) Order.push_back(W);
    // After the forward walk come 12, 9, 6, 3, 0, so an answer kept from the previous position
    // must not leak into the next.
    for (int W = M.Mirror.Length() - 1; W >= 0; W -= 3) Order.push_back(W);
    for (int W : Order) {
        EXPECT_EQ(M.Mirror.BlockOfWin(W).blockNumber(), BlockOf[size_t(W)]) << W;
        EXPECT_EQ(M.Mirror.ToQt(W), Qt[size_t(W)]) << W;
    }
    // Positions outside the text are clamped to its ends, here 0 and 10.
    EXPECT_EQ(M.Mirror.ToQt(-3), 0);
    EXPECT_EQ(M.Mirror.ToQt(1000), M.Doc.characterCount() - 1);
}

} // namespace
