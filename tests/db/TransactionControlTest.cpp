/*
 * Runs a table of SQL texts through TransactionControlOf and checks which ones it reports as
 * beginning, committing or rolling back a transaction.
 */
#include "TransactionControl.h"

#include <gtest/gtest.h>

namespace {

TEST(TransactionControl, LeadingWordsAcrossDialects) {
    using T = TTransactionControl;
    // The first word alone does not decide: "rollback to savepoint s" expects None because the
    // transaction stays open, while "prepare transaction 'x'" expects Commit because it detaches
    // the transaction from the session. Words count whole, so "committed_rows" is None.
    struct Case {
        const char* Sql;
        T Expected;
    } const Cases[] = {
        {"begin", T::Begin},
        {"  -- first\r\n/* a\nb */ Begin Work;", T::Begin},
        {"BEGIN ISOLATION LEVEL SERIALIZABLE", T::Begin},
        {"begin immediate transaction", T::Begin},
        {"START TRANSACTION READ ONLY", T::Begin},
        {"# MariaDB\nstart transaction", T::Begin},
        {"BEGIN NOT ATOMIC SELECT 1; END", T::None}, // a compound statement
        {"start slave", T::None},
        {"commit", T::Commit},
        {"COMMIT AND CHAIN", T::Commit},
        {"end transaction", T::Commit},
        {"prepare transaction 'x'", T::Commit},
        {"prepare p as select 1", T::None},
        {"commit prepared 'x'", T::None},
        {"rollback", T::Rollback},
        {"ROLLBACK WORK", T::Rollback},
        {"abort", T::Rollback},
        {"rollback to savepoint s", T::None},
        {"ROLLBACK TRANSACTION TO s", T::None},
        {"rollback prepared 'x'", T::None},
        {"release savepoint s", T::None},
        {"select 'begin'", T::None},
        {"committed_rows", T::None},
        {"", T::None},
        {"/* unclosed", T::None},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the streamed SQL tells which row failed.
    for (const auto& C : Cases) EXPECT_EQ(TransactionControlOf(C.Sql), C.Expected) << C.Sql;
}

} // namespace
