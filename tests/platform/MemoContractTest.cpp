// The edit-control contract on the headless model; the Qt backend runs the same suite in its
// own test program.
#include "MemoContract.h"
#include "ModelMemo.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

INSTANTIATE_TEST_SUITE_P(Model, MemoContract, ::testing::Values(TBackendFactory([] {
                             return std::unique_ptr<IMemoBackend>(new TModelMemo(70, 65, 7, 13));
                         })));

TEST(ModelMemo, CoordinatesAreSigned16Bit) {
    TModelMemo Edit(70, 65, 7, 13);
    std::string Text;
    for (int I = 0; I < 3000; ++I) Text += "x\r\n";
    Edit.SetText(Text);
    const int Far = Edit.LineIndex(2600); // y = 33800 does not fit 16 bits
    EXPECT_EQ(Edit.PosFromChar(Far).Y, int16_t(2600 * 13));
    Edit.SetTopLine(10);
    EXPECT_EQ(Edit.PosFromChar(0).Y, -130);
}

} // namespace
