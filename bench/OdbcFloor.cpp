// The least an ODBC client can do to read a result: connect, SQLExecDirect, fetch every row
// into bound buffers (or by SQLGetData) and store nothing. Run next to query_open and the
// server's own client, it shows how much of the time is the driver's.
//   odbc_floor CONNECTION-STRING [SQL]
// Environment: KL_FLOOR_ROWS rows per fetch (0: one row per fetch, values by SQLGetData;
// default 256), KL_FLOOR_TEXT char|wchar (C type of text columns, default char),
// KL_FLOOR_NUMBERS native|text (integers and floats as SQL_C_SBIGINT/DOUBLE or as text, default
// native), KL_FLOOR_API narrow|wide (connect, execute, describe; default wide),
// KL_FLOOR_LAYOUT column|row (binding orientation, default column), KL_FLOOR_PREPARE=1
// (SQLPrepare and SQLExecute instead of SQLExecDirect).
// Prints the row count and a checksum of the value lengths.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// An empty variable counts as unset, so "KL_FLOOR_ROWS=" gives 256 rows per fetch and not the 0
// that selects SQLGetData.
std::string Env(const char* Name, const char* Default) {
    const char* V = std::getenv(Name);
    return V && *V ? V : Default;
}

// Ends the process on an error, with the first diagnostic record of H; Type must be the kind of
// handle H is. SQL_SUCCESS_WITH_INFO passes, so a truncated value does not stop a run. SQL_NO_DATA
// does not pass, which is why the fetch loops test for it before they call this.
void Check(SQLRETURN Rc, SQLSMALLINT Type, SQLHANDLE H, const char* What) {
    if (SQL_SUCCEEDED(Rc)) return;
    SQLCHAR State[6] = {}, Msg[1024] = {};
    SQLINTEGER Native = 0;
    SQLSMALLINT Len = 0;
    SQLGetDiagRec(Type, H, 1, State, &Native, Msg, sizeof Msg, &Len);
    std::fprintf(stderr, "%s failed: %s %s\n", What, State, Msg);
    std::exit(1);
}

// The closing 0 is needed because the callers pass SQL_NTS instead of a length.
std::vector<SQLWCHAR> Wide(const std::string& S) { // ASCII is all the bench passes
    std::vector<SQLWCHAR> W(S.begin(), S.end());
    W.push_back(0);
    return W;
}

// CType and Width are filled from the column's description in every mode. Data and Ind are used
// for column-wise binding alone; row-wise values go into one shared block. After binding, neither
// vector may be resized, because the driver keeps their addresses.
struct TColumn {
    SQLSMALLINT CType = SQL_C_CHAR;
    size_t Width = 0;
    std::vector<char> Data;
    std::vector<SQLLEN> Ind;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: odbc_floor CONNECTION-STRING [SQL]\n");
        return 2;
    }
    const std::string Conn = argv[1];
    const std::string Sql = argc > 2 ? argv[2] : "select * from t";
    const SQLULEN Rows = std::strtoul(Env("KL_FLOOR_ROWS", "256").c_str(), nullptr, 10);
    const bool WideText = Env("KL_FLOOR_TEXT", "char") == "wchar";
    const bool NativeNumbers = Env("KL_FLOOR_NUMBERS", "native") == "native";
    const bool WideApi = Env("KL_FLOOR_API", "wide") == "wide";
    const bool RowWise = Env("KL_FLOOR_LAYOUT", "column") == "row";
    const bool Prepare = Env("KL_FLOOR_PREPARE", "0") == "1";

    SQLHENV Envh;
    SQLHDBC Dbc;
    SQLHSTMT St;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &Envh);
    // Must come before the connection handle is allocated: the driver manager refuses one on an
    // environment without a declared version. The number itself travels in the pointer argument.
    SQLSetEnvAttr(Envh, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, Envh, &Dbc);
    if (WideApi) {
        auto W = Wide(Conn);
        Check(SQLDriverConnectW(Dbc, nullptr, W.data(), SQL_NTS, nullptr, 0, nullptr,
                                SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, Dbc, "connect");
    } else {
        Check(SQLDriverConnect(Dbc, nullptr, (SQLCHAR*)Conn.c_str(), SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, Dbc, "connect");
    }
    SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &St);
    if (Prepare) {
        auto W = Wide(Sql);
        Check(WideApi ? SQLPrepareW(St, W.data(), SQL_NTS)
                      : SQLPrepare(St, (SQLCHAR*)Sql.c_str(), SQL_NTS),
              SQL_HANDLE_STMT, St, "prepare");
        Check(SQLExecute(St), SQL_HANDLE_STMT, St, "execute");
    } else if (WideApi) {
        auto W = Wide(Sql);
        Check(SQLExecDirectW(St, W.data(), SQL_NTS), SQL_HANDLE_STMT, St, "execute");
    } else {
        Check(SQLExecDirect(St, (SQLCHAR*)Sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, St, "execute");
    }
    SQLSMALLINT Count = 0;
    SQLNumResultCols(St, &Count);
    std::vector<TColumn> Cols(static_cast<size_t>(Count));
    // ODBC numbers result columns from 1, hence I - 1 for the vector here and I + 1 when binding.
    for (SQLUSMALLINT I = 1; I <= Count; ++I) {
        SQLWCHAR NameW[256];
        SQLCHAR Name[256];
        SQLSMALLINT NameLen = 0, Type = 0, Digits = 0, Nullable = 0;
        SQLULEN Size = 0;
        if (WideApi)
            SQLDescribeColW(St, I, NameW, 256, &NameLen, &Type, &Size, &Digits, &Nullable);
        else
            SQLDescribeCol(St, I, Name, 256, &NameLen, &Type, &Size, &Digits, &Nullable);
        TColumn& C = Cols[I - 1];
        // Types outside this list, SQL_DECIMAL and SQL_NUMERIC among them, are read as text
        // whatever KL_FLOOR_NUMBERS says.
        const bool Number = Type == SQL_INTEGER || Type == SQL_SMALLINT || Type == SQL_BIGINT ||
                            Type == SQL_DOUBLE || Type == SQL_FLOAT || Type == SQL_REAL;
        if (Number && NativeNumbers) {
            // The driver widens smaller integers to 64 bits and SQL_REAL to double, so 8 bytes fit
            // every native number.
            C.CType = Type == SQL_DOUBLE || Type == SQL_FLOAT || Type == SQL_REAL ? SQL_C_DOUBLE
                                                                                  : SQL_C_SBIGINT;
            C.Width = 8;
        } else {
            const size_t Chars = Number ? 32 : Size;
            C.CType = WideText ? SQL_C_WCHAR : SQL_C_CHAR;
            // Room for the longest encoding and the terminator. A 20-character column gets 4 * 20
            // + 1 = 81 bytes as char, or (2 * 20 + 1) * 2 = 82 bytes as wchar, with two 16-bit
            // units per character.
            C.Width = WideText ? (2 * Chars + 1) * 2 : 4 * Chars + 1;
        }
    }
    // Row-wise: one record per row, each column at its offset, the indicator beside it.
    std::vector<size_t> Offset(Cols.size());
    size_t Record = 0;
    for (size_t I = 0; I < Cols.size(); ++I) {
        Offset[I] = Record;
        // Rounded up to 8 so that the indicators stay aligned in every record. With an 8-byte
        // SQLLEN, a width of 81 puts the indicator at 88 and makes the record 96 bytes long.
        Record += (Cols[I].Width + sizeof(SQLLEN) + 7) / 8 * 8;
    }
    std::vector<char> Block;
    unsigned long long Sum = 0, Total = 0;
    if (Rows > 0) {
        SQLULEN Fetched = 0;
        Check(SQLSetStmtAttr(St, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(Rows), 0),
              SQL_HANDLE_STMT, St, "row array size");
        // The driver stores the size of each rowset here, and the last one may be short: 600 rows
        // at 256 per fetch arrive as 256, 256 and 88. Counting up to Rows instead would add stale
        // indicators to the sum.
        SQLSetStmtAttr(St, SQL_ATTR_ROWS_FETCHED_PTR, &Fetched, 0);
        if (RowWise) {
            Block.resize(Record * Rows);
            // The record length becomes the stride for values and indicators alike: row R lies R *
            // Record bytes after the bound address. The block has its full size before binding, as
            // the bound addresses must stay valid.
            SQLSetStmtAttr(St, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(Record), 0);
            for (size_t I = 0; I < Cols.size(); ++I)
                Check(SQLBindCol(St, SQLUSMALLINT(I + 1), Cols[I].CType, Block.data() + Offset[I],
                                 SQLLEN(Cols[I].Width),
                                 reinterpret_cast<SQLLEN*>(Block.data() + Offset[I] +
                                                           (Cols[I].Width + 7) / 8 * 8)),
                      SQL_HANDLE_STMT, St, "bind");
        } else {
            for (size_t I = 0; I < Cols.size(); ++I) {
                TColumn& C = Cols[I];
                // Without a row stride the driver steps through text by the buffer length given to
                // SQLBindCol and through numbers by the size of the C type, so Width has to match
                // both.
                C.Data.resize(C.Width * Rows);
                C.Ind.resize(Rows);
                Check(SQLBindCol(St, SQLUSMALLINT(I + 1), C.CType, C.Data.data(), SQLLEN(C.Width),
                                 C.Ind.data()),
                      SQL_HANDLE_STMT, St, "bind");
            }
        }
        SQLRETURN Rc;
        while ((Rc = SQLFetch(St)) != SQL_NO_DATA) {
            Check(Rc, SQL_HANDLE_STMT, St, "fetch");
            Total += Fetched;
            for (size_t I = 0; I < Cols.size(); ++I)
                for (SQLULEN R = 0; R < Fetched; ++R)
                    Sum += RowWise ? size_t(*reinterpret_cast<SQLLEN*>(Block.data() + R * Record +
                                                                       Offset[I] +
                                                                       (Cols[I].Width + 7) / 8 * 8))
                                   : size_t(Cols[I].Ind[R]);
        }
    } else {
        // One buffer serves all columns in turn. A value longer than 64 KiB is cut to its first
        // part and the rest is not asked for.
        std::vector<char> Buf(64 * 1024);
        SQLRETURN Rc;
        while ((Rc = SQLFetch(St)) != SQL_NO_DATA) {
            Check(Rc, SQL_HANDLE_STMT, St, "fetch");
            ++Total;
            // Ascending order matters: a driver need not support SQLGetData for a column before
            // the last one read.
            for (size_t I = 0; I < Cols.size(); ++I) {
                SQLLEN Ind = 0;
                Check(SQLGetData(St, SQLUSMALLINT(I + 1), Cols[I].CType, Buf.data(),
                                 SQLLEN(Buf.size()), &Ind),
                      SQL_HANDLE_STMT, St, "get data");
                // A NULL has the indicator -1, which lowers the sum by one through unsigned
                // wraparound where size_t has 64 bits.
                Sum += size_t(Ind);
            }
        }
    }
    // Handles go in the reverse order of their creation, and the connection must be closed before
    // its handle can be freed.
    SQLFreeHandle(SQL_HANDLE_STMT, St);
    SQLDisconnect(Dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, Dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, Envh);
    // Lengths are in bytes of the chosen C type, so checksums are comparable between runs with the
    // same text and number settings.
    std::printf("rows=%llu checksum=%llu\n", Total, Sum);
    return 0;
}
