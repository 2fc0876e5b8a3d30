#include "ResultSet.h"
#include "DataSource.h"
#include "FloatText.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

TEST(TResultSet, ValuesSurviveChunksAndFormatOnDemand) {
    TResultSet R({"i", "f", "t", "n", "b"});
    const int Rows = TResultSet::RowsPerChunk * 2 + 7;
    const std::string Long(300, 'x'); // length needs a two-byte varint
    for (int I = 0; I < Rows; ++I) {
        R.BeginRow();
        R.AddInteger(I - 5);
        R.AddFloat(I / 4.0);
        R.AddText(I % 2 ? std::string_view(Long) : std::string_view("ä"));
        R.AddNull();
        R.AddBlob(std::string_view("\0\1", 2));
        R.EndRow();
    }
    ASSERT_EQ(R.RowCount(), Rows);
    for (int I : {0, 1, TResultSet::RowsPerChunk - 1, TResultSet::RowsPerChunk, Rows - 1}) {
        EXPECT_EQ(R.Value(I, 0).Integer, I - 5);
        EXPECT_EQ(R.Value(I, 1).Float, I / 4.0);
        EXPECT_EQ(R.Value(I, 2).Bytes, I % 2 ? Long : "ä");
        EXPECT_EQ(R.Value(I, 3).Type, TValueType::Null);
        EXPECT_EQ(R.Value(I, 4).Bytes.size(), 2u);
    }
    EXPECT_EQ(R.DisplayText(0, 0), "-5");
    EXPECT_EQ(R.DisplayText(1, 1), "0.25");
    EXPECT_EQ(R.DisplayText(0, 3), "");
    EXPECT_EQ(R.DisplayText(0, 4), "(BLOB, 2 Bytes)");
    // Compact: little more than the values themselves.
    const size_t Values = size_t(Rows) * (8 + 8 + 2 + 2 + (1 + 300) / 2 + 2);
    EXPECT_LT(R.StorageBytes(), Values * 2);
}

TEST(TResultSet, FloatsShowShortestExactForm) {
    TResultSet R({"f"});
    const double Values[] = {0.1, 1e300, -0.0, 3.0, std::numeric_limits<double>::quiet_NaN()};
    for (double V : Values) {
        R.BeginRow();
        R.AddFloat(V);
        R.EndRow();
    }
    EXPECT_EQ(R.DisplayText(0, 0), "0.1");
    EXPECT_EQ(R.DisplayText(1, 0), "1e+300");
    EXPECT_EQ(R.DisplayText(2, 0), "-0");
    EXPECT_EQ(R.DisplayText(3, 0), "3");
    EXPECT_EQ(R.DisplayText(4, 0), "nan");
}

TEST(FloatText, PositionalUnlessVeryLargeOrSmallAndAlwaysExact) {
    struct Case {
        double V;
        const char* Text;
    } const Cases[] = {
        {500000.0, "500000"},
        {0.1, "0.1"},
        {1234.5, "1234.5"},
        {-0.0025, "-0.0025"},
        {3.0, "3"},
        {-0.0, "-0"},
        {0.30000000000000004, "0.30000000000000004"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1.5e-4, "0.00015"},
        {123456789012345.67, "123456789012345.67"},
        {1e14, "100000000000000"},
        {1e15, "1e+15"},
        {9007199254740993.0, "9.007199254740992e+15"}, // 2^53: the literal rounds to it
        {-1.2345678901234568e17, "-1.2345678901234568e+17"},
        {1e300, "1e+300"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const auto& C : Cases) {
        const std::string T = FloatText(C.V);
        EXPECT_EQ(T, C.Text);
        double Back = 0;
        const auto [End, Ec] = std::from_chars(T.data(), T.data() + T.size(), Back);
        EXPECT_TRUE(Ec == std::errc() && End == T.data() + T.size()) << T;
        EXPECT_EQ(std::memcmp(&Back, &C.V, sizeof Back), 0) << T; // bit for bit, -0 included
    }
    EXPECT_EQ(FloatText(std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(FloatText(-std::numeric_limits<double>::infinity()), "-inf");
}

// The grid shows a bounded prefix of a long text, cut between characters, with a mark.
TEST(GridText, LongTextsShowAPrefixWithAMark) {
    const QString Mark = QString::fromUtf8(" … [gekürzt]");
    const std::string A(GridTextChars, 'a');
    std::string Umlauts;
    for (size_t I = 0; I < GridTextChars + 1; ++I) Umlauts += "ä";
    struct Case {
        std::string Value;
        QString Shown;
    } const Cases[] = {
        {A, QString::fromStdString(A)},              // as long as allowed: whole
        {A + "b", QString::fromStdString(A) + Mark}, // one more: cut
        {A + std::string(5000000, 'b'), QString::fromStdString(A) + Mark},
        {Umlauts, QString::fromStdString(Umlauts.substr(0, 2 * GridTextChars)) + Mark},
        {Umlauts.substr(0, 2 * GridTextChars),
         QString::fromStdString(Umlauts.substr(0, 2 * GridTextChars))},
        {"\xF0\x9F\x98\x80" + A,
         QString::fromUtf8("\xF0\x9F\x98\x80") + QString::fromStdString(A.substr(1)) + Mark},
    };
    TResultSet R({"t"});
    for (const auto& C : Cases) {
        R.BeginRow();
        R.AddText(C.Value);
        R.EndRow();
    }
    for (int Row = 0; Row < int(std::size(Cases)); ++Row) {
        EXPECT_EQ(GridText(R, Row, 0), Cases[Row].Shown) << Row;
        EXPECT_EQ(R.Value(Row, 0).Bytes, Cases[Row].Value) << Row; // the value is untouched
    }
}

} // namespace
