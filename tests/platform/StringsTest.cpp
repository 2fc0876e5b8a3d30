/*
 * Checks how TStringList cuts text into lines and joins them again, and which indexes its editing
 * methods accept.
 */
#include "Strings.h"
#include "Exceptions.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
    const char* Name;
    std::string Text;
    std::vector<std::string> Lines;
    // Each line gets a CR LF here, the last one too, so "abc" reads back as "abc\r\n"; only a list
    // without lines gives an empty text.
    std::string ReadBack;
};

const SplitCase SplitCases[] = {
    {"empty", "", {}, ""},
    {"one line, no break", "abc", {"abc"}, "abc\r\n"},
    {"final CRLF makes no extra line", "abc\r\n", {"abc"}, "abc\r\n"},
    {"lone break is one empty line", "\r\n", {""}, "\r\n"},
    {"LF only", "a\nb\n", {"a", "b"}, "a\r\nb\r\n"},
    {"CR only", "a\rb", {"a", "b"}, "a\r\nb\r\n"},
    {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
    {"mixed with empty lines", "a\r\n\r\n\nb\r", {"a", "", "", "b"}, "a\r\n\r\n\r\nb\r\n"},
    {"two final breaks keep one empty line", "a\n\n", {"a", ""}, "a\r\n\r\n"},
    {"UTF-8 passes through", "ä\r\nö", {"ä", "ö"}, "ä\r\nö\r\n"},
    {"blanks and tabs are text", " \t ", {" \t "}, " \t \r\n"},
};

TEST(TStringList, LineRules) {
    for (const auto& C : SplitCases) {
        TStringList L(C.Text);
        std::vector<std::string> Got;
        for (int I = 0; I < L.Count(); ++I) Got.push_back(L[I]);
        EXPECT_EQ(Got, C.Lines) << C.Name;
        EXPECT_EQ(L.GetText(), C.ReadBack) << C.Name;
        // The generic path of the interface must agree with the list's own.
        EXPECT_EQ(L.TStrings::GetText(), C.ReadBack) << C.Name;
    }
}

// The list goes b, then a b, a b c, a B c and at last a B. Insert takes an index equal to the
// count and appends there; with two lines left, 3 is out of range for it, and 2 already is for Get
// and Delete.
TEST(TStringList, EditingAndRangeErrors) {
    TStringList L;
    EXPECT_EQ(L.Add("b"), 0);
    L.Insert(0, "a");
    L.Insert(2, "c");
    L.Put(1, "B");
    L.Delete(2);
    EXPECT_EQ(L.GetText(), "a\r\nB\r\n");
    EXPECT_THROW(L.Get(2), EListError);
    EXPECT_THROW(L.Get(-1), EListError);
    EXPECT_THROW(L.Insert(3, "x"), EListError);
    EXPECT_THROW(L.Delete(2), EListError);

    TStringList Copy;
    Copy.Assign(L);
    EXPECT_EQ(Copy.GetText(), L.GetText());
    // Assigning a list to itself must not empty it before the copy.
    Copy.Assign(Copy);
    EXPECT_EQ(Copy.Count(), 2);
}

} // namespace
