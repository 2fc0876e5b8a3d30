/*
 * Checks how EDBEngineError joins the engine's texts by newlines, without trailing whitespace or
 * blank entries, and falls back to the code in hex, padded to four digits, when no text remains.
 */
#include "DBErrors.h"

#include <gtest/gtest.h>

namespace {

TEST(EDBEngineError, MessageFromTheEnginesTexts) {
    // The second "detail" is dropped although "hint" stands between, so repeats need not be
    // adjacent.
    struct Case {
        std::vector<std::string> Texts;
        int Code;
        const char* Message;
    } const Cases[] = {
        {{"syntax error"}, 1, "syntax error"},
        {{"main\n", "detail", "", "hint  ", "detail", "context"}, 1, "main\ndetail\nhint\ncontext"},
        {{}, 0x13, "BDE-Fehler $0013"},
        {{"", " \n"}, 0x2751, "BDE-Fehler $2751"},
        {{}, 0x12345, "BDE-Fehler $12345"},
    };
    for (const auto& C : Cases) {
        const EDBEngineError E(C.Texts, C.Code);
        EXPECT_STREQ(E.what(), C.Message);
        EXPECT_EQ(E.Code(), C.Code);
    }
}

} // namespace
