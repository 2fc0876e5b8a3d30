/*
 * Checks how colour rules turn their text lists into the tables used for drawing. Keyword lines
 * become one pattern string with a colour index behind each keyword, and begin/end or line-end
 * lines become a table of key pairs. The setters compile at once, while changes to plain fields or
 * directly to the lists wait for PrepareLists() or PrepareRules(). The last tests cover copying a
 * rule or a whole collection, and the rhythm in which painting compiles again.
 */
#include "MemoFixture.h"

namespace {

// Text colours are written red first, but a TColor holds red in its lowest byte, so "#FF0000"
// gives 0x0000FF. Short numbers are filled up on the left: "$FF" is 0000FF, blue, and gives
// 0xFF0000. Of "$FF0000FF" the lower six digits count. Whatever cannot be read gives white, so the
// result does not tell an error from real white.
TEST(ParseColorName, Table) {
    struct Case {
        const char* Text;
        TColor Color;
    } const Cases[] = {
        {"red", 0x0000FF},         {" Navy ", 0x800000},
        {"green", 0x008000},       {"#FF0000", 0x0000FF},
        {"$FF0000", 0x0000FF},     {"FF0000", 0x0000FF},
        {"$FF", 0xFF0000},         {"  $ff", 0xFF0000},
        {"# $00FF00", 0x00FF00},   {"clRed", 0xFFFFFF},
        {"dark red", 0xFFFFFF},    {"GG0000", 0xFFFFFF},
        {"-$FF", 0xFFFFFF},        {"123456789", 0xFFFFFF},
        {"$FF0000FF", 0xFF0000},   {"", 0xFFFFFF},
        {"$", 0xFFFFFF},           {"##FF", 0xFFFFFF},
        {"FUCHSIA", 0xFF00FF},     {"aqua", 0xFFFF00},
        {"WHITEWASHED", 0xFFFFFF}, {"yellowwhite", 0xFFFFFF},
        {"12345678  9", 0xFFFFFF},
    };
    for (const auto& C : Cases) EXPECT_EQ(ParseColorName(C.Text), C.Color) << C.Text;
    for (const auto& N : ColorNames) EXPECT_EQ(ParseColorName(N.Name), N.Value) << N.Name;
}

// The pattern with each colour index shown as "#n".
std::string Pattern(const TColorRule& R) {
    const std::string& P = R.KeyPattern();
    std::string Out;
    for (size_t I = 0; I < P.size(); ++I) {
        Out += P[I];
        // The byte behind "*+" is a number and not a character. It is printed as digits and
        // skipped by ++I, so it cannot be taken for part of the next keyword.
        if (P[I] == '+' && I > 0 && P[I - 1] == '*' && I + 1 < P.size())
            Out += "#" + std::to_string(int(P[++I]));
    }
    return Out;
}

// Colours are numbered from 1 in order of first use, so index n stands for KeyColors()[n - 1]:
// blue, red, BLUE give 1, 2, 1. Without KeyCase the keywords are put in capitals, but "ä-ß" stays
// as it is. Lines with a blank keyword are dropped, while blanks around a keyword are kept. A line
// without a colour gets the default, 255.
TEST(KeywordCompilation, PatternAndColours) {
    TMemoFixture F;
    TColorRule& R = F.AddRule(dtKeyShow);
    struct Case {
        std::vector<std::string> Lines;
        bool KeyCase;
        const char* Pattern;
        std::vector<TColor> Colors;
    } const Cases[] = {
        {{"SELECT", "FROM"}, false, "*SELECT*+#1*FROM*+#1*", {255}},
        {{"select;blue", "From;red", "x;BLUE"},
         false,
         "*SELECT*+#1*FROM*+#2*X*+#1*",
         {clBlue, clRed}},
        {{"select"}, true, "*select*+#1*", {255}},
        {{"ORDER BY", "", "   ", ";red", " ;red", "  x "}, false, "*ORDER BY*+#1*  X *+#1*", {255}},
        {{"a;b;c"}, false, "*A*+#1*", {0xFFFFFF}},
        {{"ä-ß"}, false, "*ä-ß*+#1*", {255}},
        // Keywords with "*" or longer than 31 characters cannot be matched as typed.
        {{"a*b", std::string(32, 'x'), std::string(31, 'y')},
         false,
         "*YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY*+#1*",
         {255}},
        {{}, false, "*", {}},
    };
    for (const auto& C : Cases) {
        TStringList L;
        for (auto& Line : C.Lines) L.Add(Line);
        // Set before the keywords, because SetKeywords() compiles with the value in force at that
        // moment.
        R.SetKeyCase(C.KeyCase);
        R.SetKeywords(L);
        EXPECT_EQ(Pattern(R), C.Pattern);
        for (size_t I = 0; I < C.Colors.size(); ++I)
            EXPECT_EQ(R.KeyColors()[I], C.Colors[I]) << C.Pattern;
        EXPECT_EQ(R.Keywords().GetText(), L.GetText()); // the rule holds the new lines
    }
}

// Indexes end at 41, one below 42, the character code of the "*" that separates keywords. Further
// new colours get index 41, but a colour already in the table, such as "$1", is still found.
TEST(KeywordCompilation, MoreThan41ColoursReuseThePreviousIndex) {
    TMemoFixture F;
    TColorRule& R = F.AddRule(dtKeyShow);
    TStringList L;
    for (int I = 1; I <= 43; ++I) L.Add("K" + std::to_string(I) + ";$" + std::to_string(I));
    L.Add("again;$1");
    R.SetKeywords(L);
    const std::string P = R.KeyPattern();
    auto IndexOf = [&](const std::string& K) {
        // Skips "*", the keyword and "*+", which is the keyword's length plus 3; for "K41" the
        // index is the 7th byte of the match. The stars on both sides keep "K4" from matching
        // inside "K41".
        return int(P[P.find("*" + K + "*+") + K.size() + 3]);
    };
    EXPECT_EQ(IndexOf("K41"), 41);
    EXPECT_EQ(IndexOf("K42"), 41);
    EXPECT_EQ(IndexOf("K43"), 41);
    EXPECT_EQ(IndexOf("AGAIN"), 1);
}

TEST(KeywordCompilation, DefKeyColorAppliesAtTheNextCompilation) {
    TMemoFixture F;
    TColorRule& R = F.AddRule(dtKeyShow, {"SELECT"});
    R.PrepareLists();
    EXPECT_EQ(R.KeyColors()[0], 255);
    R.DefKeyColor = clNavy;
    // The field is a plain value, so the compiled colour stays red until the lists are prepared
    // again.
    EXPECT_EQ(R.KeyColors()[0], 255);
    R.PrepareLists();
    EXPECT_EQ(R.KeyColors()[0], clNavy);
}

std::string Pairs(const TColorRule& R) {
    std::string Out;
    for (int I = 0; I < R.KeyPairCount(); ++I) {
        const TKeyPair& E = R.KeyPairs()[I];
        // Unused slots are left out, but the printed slot number still shows where a pair stands
        // in the table.
        if (!E.BeginKey[0] && !E.EndKey[0] && !E.Color) continue;
        Out += std::to_string(I) + ":[" + E.BeginKey + "|" + E.EndKey + "|" +
               TRecordingCanvas::ColorName(E.Color) + "] ";
    }
    return Out;
}

// A line's position in the list is its slot, so skipped lines leave gaps: "a;b" and "c;d;red" land
// in 0 and 3. Keys are cut to six characters, "BEGINNING" to "BEGINN". In line-end lists a
// semicolon in first place belongs to the key: ";;red" is the key ";" in red, and ";red" is a key
// as a whole.
TEST(PairCompilation, BeginEndAndLineEndLines) {
    struct Case {
        bool LineEnd;
        std::vector<std::string> Lines;
        const char* Pairs;
    } const Cases[] = {
        {false, {"(*;*);navy"}, "0:[(*|*)|clNavy] "},
        {false, {"BEGINNING;END"}, "0:[BEGINN|END|clRed] "},
        {false, {"x;"}, "0:[x||clRed] "},
        {false, {"\";\";green"}, "0:[\"|\"|clGreen] "},
        {false, {"a;b", "nosemicolon", ";x", "c;d;red"}, "0:[a|b|clRed] 3:[c|d|clRed] "},
        {false, {"LONGBEGIN;LONGEND;x;y"}, "0:[LONGBE|LONGEN|clWhite] "},
        {true, {"--;gray"}, "0:[--||$808080] "},
        {true, {";;red"}, "0:[;||clRed] "},
        {true, {";red"}, "0:[;red||clRed] "},
        {true, {"", "rem"}, "1:[rem||clRed] "},
        {true, {"abcdefgh;blue"}, "0:[abcdef||clBlue] "},
    };
    for (const auto& C : Cases) {
        TMemoFixture F;
        TColorRule& R = F.AddRule(C.LineEnd ? dtBeginLineEnd : dtBeginEnd);
        EXPECT_EQ(R.KeyPairCount(), 0);
        TStringList L;
        for (auto& Line : C.Lines) L.Add(Line);
        if (C.LineEnd)
            R.SetKeyLineEndLst(L);
        else
            R.SetKeyBegEndLst(L);
        // The table has 40 slots as soon as a list is compiled, however few lines it has.
        EXPECT_EQ(R.KeyPairCount(), 40);
        EXPECT_EQ(Pairs(R), C.Pairs) << C.Lines[0];
    }
}

TEST(PairCompilation, ExtraLinesIgnoredAndTableReusedAcrossLists) {
    TMemoFixture F;
    TColorRule& R = F.AddRule(dtBeginLineEnd);
    TStringList L;
    for (int I = 0; I < 45; ++I) L.Add("k" + std::to_string(I) + ";x;red");
    R.SetKeyBegEndLst(L);
    // Of the 45 lines, k0 to k39 fill the 40 slots and k40 to k44 are dropped.
    EXPECT_EQ(std::string(R.KeyPairs()[39].BeginKey), "k39");
    const TKeyPair* Table = R.KeyPairs();
    R.SetKeyLineEndLst(TStringList("--"));
    // Both kinds of list share one table, and the list compiled last replaces all the pairs of the
    // other.
    EXPECT_EQ(R.KeyPairs(), Table);
    EXPECT_EQ(Pairs(R), "0:[--||clRed] ");
}

TEST(ColorRule, AssignCopiesAllButIntCharAndKeySelColor) {
    TMemoFixture F;
    TColorRule& S = F.AddRule(dtBeginLineEnd, {"kw"}, {"a;b"}, {"--"});
    S.ZOrder = 7;
    S.KeyMaxHeight = 3;
    S.SetKeyCase(true);
    S.Enabled = false;
    S.PartWord = true;
    S.DefKeyColor = clNavy;
    S.KeyBrushColor = clYellow;
    S.IntChar = "x";
    S.KeySelColor = clBlue;
    TColorRule& D = *F.Memo.ColorRules().AddRule();
    D.Assign(&S);
    EXPECT_EQ(D.KeyDrawingType, dtBeginLineEnd);
    EXPECT_EQ(D.ZOrder, 7);
    EXPECT_EQ(D.KeyMaxHeight, 3);
    EXPECT_TRUE(D.KeyCase());
    EXPECT_FALSE(D.Enabled);
    EXPECT_TRUE(D.PartWord);
    EXPECT_EQ(D.DefKeyColor, clNavy);
    EXPECT_EQ(D.KeyBrushColor, clYellow);
    // These two keep the new rule's own defaults, not the "x" and blue set in the source.
    EXPECT_EQ(D.IntChar, "");
    EXPECT_EQ(D.KeySelColor, 65535);
    EXPECT_EQ(D.Keywords().GetText(), "kw\r\n");
    EXPECT_EQ(std::string(D.KeyPairs()[0].BeginKey), "a"); // begin/end compiled last
    // The keyword is still in lower case because KeyCase was copied too; without it the pattern
    // would hold "KW".
    EXPECT_EQ(D.KeyPattern(), std::string("*kw*+\x01*"));
    THotSpot NotARule;
    EXPECT_THROW(D.Assign(&NotARule), EConvertError);
    EXPECT_THROW(D.Assign(nullptr), EConvertError);
}

TEST(DrawRules, CompiledAtEverySecondPaintWhileListsHaveLines) {
    TMemoFixture F;
    TDrawRules& Rules = F.Memo.ColorRules();
    EXPECT_TRUE(Rules.NeedPrepare);
    Rules.AddRule()->KeyDrawingType = dtKeyShow; // no lines at all
    for (int Pass = 1; Pass <= 3; ++Pass) {
        // With no lines there is nothing to compile, and the flag stays set, so the first line
        // added later is picked up at the next paint.
        Rules.PrepareRules();
        EXPECT_TRUE(Rules.NeedPrepare) << Pass;
    }
    Rules.Items(0)->KeywordsLines().Add("X");
    std::vector<bool> Compiled;
    for (int Pass = 1; Pass <= 5; ++Pass) {
        // Put() changes the list behind the rule's back, without compiling. A new keyword in each
        // pass therefore shows in the pattern just when PrepareRules() really compiled: in passes
        // 1, 3 and 5.
        Rules.Items(0)->KeywordsLines().Put(0, "K" + std::to_string(Pass));
        Rules.PrepareRules();
        Compiled.push_back(Rules.Items(0)->KeyPattern().find("K" + std::to_string(Pass)) !=
                           std::string::npos);
    }
    EXPECT_EQ(Compiled, (std::vector<bool>{true, false, true, false, true}));
}

TEST(DrawRules, AssignedCollectionIsCopied) {
    TMemoFixture A, B;
    A.SqlRules();
    TDrawRules* Own = &B.Memo.ColorRules();
    B.Memo.SetColorRules(A.Memo.ColorRules());
    // The memo keeps its own collection object and copies the rules into it, so pointers to the
    // collection stay valid.
    EXPECT_EQ(&B.Memo.ColorRules(), Own);
    ASSERT_EQ(Own->Count(), 4);
    A.Memo.ColorRules().Items(0)->DefKeyColor = clRed;
    EXPECT_EQ(Own->Items(0)->DefKeyColor, clBlue);
    // The copied rules must belong to the memo they now serve; with the old host they would depend
    // on memo A.
    EXPECT_EQ(Own->Items(0)->Host(), static_cast<IColorScanHost*>(&B.Memo));
}

} // namespace
