// The byte mirror's gap moves with the edits; whatever the order of edits, reads across the gap
// see the text a plain string would hold.
#include "GapBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GapBytes, ReadsAsThePlainTextAfterAnyEdits) {
    struct TEdit {
        size_t At, Count;
        const char* New;
    } const Edits[] = {
        {5, 0, "X"},  // the first edit opens the gap mid-text
        {6, 0, "YZ"}, // typing on at the gap
        {0, 1, ""},   // the gap jumps to the start
        {20, 3, "long insert that outgrows the gap, long insert that outgrows the gap"},
        {2, 0, "\r\n"},    // back before it
        {10, 40, "short"}, // a deletion across where the gap was
        {0, 0, "front"},
    };
    std::string Text = "select a\r\nfrom b\r\nwhere c in (1, 2)\r\n";
    TGapBytes Bytes;
    Bytes.Assign(Text);
    for (const TEdit& E : Edits) {
        SCOPED_TRACE(std::string("edit at ") + std::to_string(E.At));
        Text.replace(E.At, E.Count, E.New);
        Bytes.Replace(E.At, E.Count, E.New);
        ASSERT_EQ(Bytes.size(), Text.size());
        // Every stretch, so each one that spans the gap is read in two pieces.
        for (size_t From = 0; From <= Text.size(); ++From)
            for (size_t N = 0; From + N <= Text.size(); N += 7)
                ASSERT_EQ(Bytes.Substr(From, N), Text.substr(From, N)) << From << "+" << N;
        for (size_t I = 0; I < Text.size(); ++I) ASSERT_EQ(Bytes[I], Text[I]) << I;
    }
}

// A load, or a rebuild, leaves room: the first keystroke at the gap moves and copies nothing,
// which shows as the text after it staying where it was.
TEST(GapBytes, TheFirstEditAtTheGapMovesNothing) {
    const std::string Text(1 << 20, 'a');
    for (size_t At : {size_t(0), Text.size() / 2, Text.size()}) {
        SCOPED_TRACE(At);
        TGapBytes Bytes;
        Bytes.Assign(Text);
        Bytes.MoveGap(At);
        const char* After = Bytes.Pieces(At, Text.size() - At)[1].data();
        const char* Before = Bytes.Pieces(0, At)[0].data();
        Bytes.Replace(At, 0, "x");
        EXPECT_EQ(Bytes.Pieces(At + 1, Text.size() - At)[1].data(), After);
        EXPECT_EQ(Bytes.Pieces(0, At)[0].data(), Before);
        EXPECT_EQ(Bytes.Substr(At, 1), "x");
    }
}

} // namespace
