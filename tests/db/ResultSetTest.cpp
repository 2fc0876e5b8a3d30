#include "ResultSet.h"

#include <gtest/gtest.h>

#include <cmath>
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

} // namespace
