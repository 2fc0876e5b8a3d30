#pragma once

#include <string>
#include <string_view>

// What a statement does to the session's transaction, read from its leading words.
enum class TTransactionControl {
    None,     // runs inside an open transaction, or on its own (ROLLBACK TO SAVEPOINT, ...)
    Begin,    // BEGIN [WORK | TRANSACTION | ...], START TRANSACTION (not BEGIN NOT ATOMIC)
    Commit,   // COMMIT, END, PREPARE TRANSACTION (not COMMIT PREPARED)
    Rollback, // ROLLBACK, ABORT (not ROLLBACK TO ..., ROLLBACK PREPARED)
};

// Reads past blanks and comments (-- and # to the line's end, /* */), ignoring case.
TTransactionControl TransactionControlOf(std::string_view Sql);

// The statement's first word, upper case, read as above; empty when it starts otherwise.
std::string LeadingWord(std::string_view Sql);
