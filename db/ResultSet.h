#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class IRowCursor;
class ISpillIO;
class TSpillFile;

enum class TValueType : uint8_t { Null, Integer, Float, Text, Blob };

// One value of a result, viewing the result's storage. Valid until the next Value() or
// DisplayText() of a row in another chunk (rows are read back or fetched chunk by chunk).
struct TValue {
    TValueType Type = TValueType::Null;
    int64_t Integer = 0;
    double Float = 0;
    std::string_view Bytes; // Text (UTF-8) or Blob
};

// How a result stores its rows. Tests shrink the limits to reach every edge with little data.
struct TStoreLimits {
    // A chunk is closed when it holds ChunkRows rows or its arena has reached ChunkBytes; a
    // row therefore always starts below ChunkBytes, which keeps the 32-bit row offsets exact
    // (a single row may still be larger). Clamped to [1, 2^32 - 1].
    uint64_t ChunkBytes = 4u << 20;
    int64_t ChunkRows = 4096;
    // Closed chunks stay in memory while they total at most this; every later chunk goes to an
    // unlinked temporary file in SpillDir (empty: $TMPDIR, else /tmp). One chunk's worth: a
    // driver that holds the whole result itself (MariaDB's) already costs more than the values.
    uint64_t MemoryBytes = 4u << 20;
    std::string SpillDir;
    // Does the temporary file's reads and writes when given (not owned): a test's failing one.
    ISpillIO* SpillIO = nullptr;
    // Chunks read back from the file or fetched from a cursor are kept up to this many bytes
    // (at least two chunks, so two neighbouring rows never evict each other).
    uint64_t CacheBytes = 16u << 20;
    // Rows fetched from a cursor for the first screen; later fetches size themselves from the
    // bytes per row seen so far (ChunkBytes per fetch, at most ChunkRows rows). Every fetch
    // stops once its rows hold ChunkBytes, however wide the rows turn out to be.
    int64_t FirstFetchRows = 64;
    // A cursor's result of at least this many rows keeps its last page (a fetch's worth of rows,
    // at least FirstFetchRows) once read, and has it read in idle time (UseIdleTime); smaller
    // results reach their end quickly anyway.
    int64_t IdleFromRows = 100000;
};

// A read-only result: field names and rows of typed values, either stored here or served on
// demand by an engine's cursor (SetCursor).
//
// Stored rows are packed into chunks, each one byte arena (a type tag per value, then 8 bytes
// for numbers or a varint length and the bytes for texts) plus a 32-bit offset per row, so a
// result costs little more than its values and no heap object per cell. Beyond
// TStoreLimits::MemoryBytes the chunks go to a temporary file that no other user can read and
// that vanishes with the result or the process; the client's memory stays flat whatever the
// size. Cells are formatted only when asked.
//
// A stored row that can no longer be read (the temporary file failed), or a cursor that can no
// longer serve rows, puts the result into a failed state: values read as NULL from then on and
// OnFailure is raised once with the exception; nothing throws out of Value or DisplayText.
class TResultSet {
public:
    explicit TResultSet(std::vector<std::string> FieldNames, TStoreLimits Limits = {});
    ~TResultSet();
    TResultSet(const TResultSet&) = delete;
    TResultSet& operator=(const TResultSet&) = delete;

    int FieldCount() const { return static_cast<int>(FFieldNames.size()); }
    const std::string& FieldName(int Field) const { return FFieldNames[size_t(Field)]; }
    const std::vector<std::string>& FieldNames() const { return FFieldNames; }
    // The exact number of rows: stored ones, or the cursor's count.
    int64_t RowCount() const;

    // Appending a row: BeginRow, one Add per field in field order, EndRow. Throws
    // EDatabaseError when the temporary file cannot take the rows (disk full); the result is
    // then unusable and is to be dropped.
    void BeginRow();
    void AddNull() { Tag(TValueType::Null); }
    void AddInteger(int64_t V);
    void AddFloat(double V);
    void AddText(std::string_view V) { AddBytes(TValueType::Text, V); }
    void AddBlob(std::string_view V) { AddBytes(TValueType::Blob, V); }
    void EndRow();

    // Serves the rows from Cursor from now on (nothing may have been appended) and fetches the
    // first screen, so a failure there fails the command. Closes the cursor when destroyed.
    void SetCursor(std::unique_ptr<IRowCursor> Cursor);

    // Row in [0, RowCount()), Field in [0, FieldCount()).
    TValue Value(int64_t Row, int Field) const;
    // The grid's text for a cell: NULL is empty, numbers in C locale without separators,
    // floats as FloatText writes them.
    std::string DisplayText(int64_t Row, int Field) const;
    // The value with at most MaxBytes of its bytes (a text or blob's first ones, viewing
    // Buffer or the result's storage) and its whole length in Length, reading no more of a row
    // from the temporary file than that: a grid shows a prefix of a value however long it is,
    // and a screen of rows of 50 MB values must not read 50 MB per cell.
    TValue ValuePrefix(int64_t Row, int Field, size_t MaxBytes, std::string& Buffer,
                       uint64_t& Length) const;
    // A value's display text as DisplayText gives it; Length is a blob's size.
    static std::string DisplayText(const TValue& V, uint64_t Length);

    // Spends idle time, until about Deadline, on making far rows quick to reach: for a large
    // cursor's result its last page is read (reaching it may mean passing every row before it,
    // in slices); then on the cursor's letting go of what it holds in the engine
    // (IRowCursor::ReleaseHold). Returns true while more remains; false for results that need
    // nothing. Never throws: a failure puts the result into the failed state (OnFailure).
    bool UseIdleTime(std::chrono::steady_clock::time_point Deadline) const;

    // Raised once, from inside Value or UseIdleTime, when rows can no longer be read. It must not
    // destroy the result; the owner drops it later (the grid posts that to its event loop).
    std::function<void(std::exception_ptr)> OnFailure;
    bool Failed() const { return FFailed; }

    // Bytes of rows held in memory (arenas, offsets, cache) and in the temporary file.
    size_t StorageBytes() const;
    // Bytes of the values appended so far (their arenas' contents).
    uint64_t AppendedBytes() const;
    uint64_t SpilledBytes() const;

    static constexpr int RowsPerChunk = 4096;

private:
    struct TChunk {
        int64_t FirstRow = 0;
        std::vector<char> Bytes;
        std::vector<uint32_t> RowStart;
        size_t Footprint() const { return Bytes.capacity() + RowStart.capacity() * 4; }
    };
    // A closed chunk: in memory, or at Offset in the temporary file (arena, then offsets).
    struct TClosed {
        int64_t FirstRow = 0;
        int64_t Rows = 0;
        uint64_t Offset = 0;
        uint64_t ArenaBytes = 0;
        std::unique_ptr<TChunk> Memory;
    };
    struct TPage {
        int64_t FirstRow = 0;
        std::unique_ptr<TResultSet> Rows;
    };

    void Tag(TValueType T) { FCurrent->Bytes.push_back(char(T)); }
    void AddBytes(TValueType T, std::string_view V);
    void CloseChunk();
    const TChunk* ChunkOf(int64_t Row) const;
    const TChunk* LoadSpilled(const TClosed& C) const;
    const TPage* PageOf(int64_t Row) const;
    std::unique_ptr<TResultSet> FetchRows(int64_t First, int64_t Count) const;
    void FetchPage(int64_t First) const;
    void KeepPage(int64_t First, std::unique_ptr<TResultSet> Page) const;
    // Drops the least recently used entries of a cache while it holds more than CacheBytes,
    // always keeping two, so two neighbouring rows never evict each other.
    template <class TList, class TSize> void Evict(TList& Cache, TSize Size) const {
        while (Cache.size() > 2 && FCacheBytes > FLimits.CacheBytes) {
            FCacheBytes -= Size(Cache.back());
            Cache.pop_back();
        }
    }
    void FetchTail() const;
    void Fail(std::exception_ptr E) const;
    static TValue Decode(const TChunk& C, int64_t Row, int Field);
    // The closed chunk holding Row (FCurrent's rows excluded).
    const TClosed& ClosedOf(int64_t Row) const;
    const TChunk* CachedSpilled(const TClosed& C) const;
    TValue ReadPrefix(const TClosed& C, int64_t Row, int Field, size_t MaxBytes,
                      std::string& Buffer, uint64_t& Length) const;

    std::vector<std::string> FFieldNames;
    TStoreLimits FLimits;
    std::vector<TClosed> FClosed;
    std::unique_ptr<TChunk> FCurrent;
    uint64_t FMemoryBytes = 0;
    int64_t FRowCount = 0;
    std::unique_ptr<TSpillFile> FSpill;

    std::unique_ptr<IRowCursor> FCursor;
    int64_t FCursorRows = 0;
    mutable int64_t FFetchRows = 0;
    // The last page [FTailStart, RowCount()) of a large cursor's result, kept once read; no
    // other page reaches into it. -1: no such page.
    mutable int64_t FTailStart = -1;
    mutable TPage FTail;
    mutable bool FIdleDone = false;
    mutable bool FReleased = false; // the cursor has let go of what idle time can release

    // Most recently used first.
    mutable std::list<std::unique_ptr<TChunk>> FChunkCache;
    mutable std::list<TPage> FPageCache;
    mutable uint64_t FCacheBytes = 0;
    mutable bool FFailed = false;
};
