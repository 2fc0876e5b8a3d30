#pragma once

#include "Query.h"
#include "TestAlias.h"

#include <cstdint>
#include <string>

// Runs Sql as a statement: "(no failure)", or the failure's message.
inline std::string ExecMessage(TQuery& Q, const std::string& Sql) {
    Q.SetSQL(Sql);
    return MessageOf([&] { Q.ExecSQL(); });
}

// Opens Sql: the first column of every row, blank-separated, or the failure's message.
inline std::string FirstColumn(TQuery& Q, const std::string& Sql) {
    Q.SetSQL(Sql);
    std::string R;
    const std::string M = MessageOf([&] {
        Q.Open();
        for (int64_t I = 0; I < Q.RecordCount(); ++I)
            R += (R.empty() ? "" : " ") + Q.Result()->DisplayText(I, 0);
        Q.Close();
    });
    return M == "(no failure)" ? R : M;
}
