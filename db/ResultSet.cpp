/*
 * Packs appended rows into chunks, or fetches them page by page from an engine's cursor, and
 * decodes single cells on demand. Appending goes through BeginRow, one Add per field and EndRow; a
 * full chunk is kept in memory or written to the temporary file. Value reads a cell: with a
 * cursor, PageOf finds or fetches a page, itself a small stored result; without one, ChunkOf finds
 * the chunk and Decode walks the row. Reads fill the mutable caches, where pages and spilled
 * chunks share one byte count. A failure while reading ends in Fail, after which rows no longer in
 * memory read as NULL.
 */
#include "ResultSet.h"

#include "DBErrors.h"
#include "Engine.h"
#include "FloatText.h"
#include "PlatformTexts.h"
#include "SpillFile.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

constexpr uint64_t MaxChunkBytes = UINT32_MAX;

// FirstFetchRows becomes a divisor in PageOf and ChunkRows the upper bound of a clamp in
// FetchRows, so neither may be below 1.
TStoreLimits Clamped(TStoreLimits L) {
    L.ChunkBytes = std::clamp<uint64_t>(L.ChunkBytes, 1, MaxChunkBytes);
    L.ChunkRows = std::max<int64_t>(L.ChunkRows, 1);
    L.FirstFetchRows = std::max<int64_t>(L.FirstFetchRows, 1);
    return L;
}

// A fetched page: one run of rows, all in memory (its size is bounded by the fetch).
TStoreLimits PageLimits() {
    TStoreLimits L;
    L.ChunkBytes = MaxChunkBytes;
    L.ChunkRows = INT64_MAX;
    // With no memory bound CloseChunk does not take its file branch, so a page creates no
    // temporary file.
    L.MemoryBytes = UINT64_MAX;
    return L;
}

} // namespace

TResultSet::TResultSet(std::vector<std::string> FieldNames, TStoreLimits Limits)
    : FFieldNames(std::move(FieldNames)), FLimits(Clamped(std::move(Limits))) {}

// SetCursor may already have closed the cursor, so Close can reach it a second time here.
TResultSet::~TResultSet() {
    if (FCursor) FCursor->Close();
}

int64_t TResultSet::RowCount() const { return FCursor ? FCursorRows : FRowCount; }

// A full chunk is closed only when the next row begins, so a row is not split: with ChunkRows 4096
// the 4097th BeginRow closes the chunk and the new row starts at offset 0. The last chunk stays
// open in FCurrent.
void TResultSet::BeginRow() {
    if (!FCurrent) {
        FCurrent = std::make_unique<TChunk>();
        FCurrent->Bytes.reserve(64 * 1024);
        // The minimum matters for fetched pages, whose ChunkRows is INT64_MAX.
        FCurrent->RowStart.reserve(size_t(std::min<int64_t>(FLimits.ChunkRows, RowsPerChunk)));
    } else if (int64_t(FCurrent->RowStart.size()) >= FLimits.ChunkRows ||
               FCurrent->Bytes.size() >= FLimits.ChunkBytes) {
        CloseChunk();
    }
    // Below ChunkBytes <= 2^32 - 1 by the test above, so the offset is exact.
    FCurrent->RowStart.push_back(static_cast<uint32_t>(FCurrent->Bytes.size()));
}

void TResultSet::EndRow() { ++FRowCount; }

// Moves the full chunk to FClosed and leaves FCurrent empty for the row after it. Chunks are added
// in row order, which the binary search in ClosedOf relies on. Once the temporary file exists
// every later chunk goes there, even one that would still fit in memory.
void TResultSet::CloseChunk() {
    TClosed C;
    C.FirstRow = FCurrent->FirstRow;
    C.Rows = int64_t(FCurrent->RowStart.size());
    C.ArenaBytes = FCurrent->Bytes.size();
    const size_t Footprint = FCurrent->Footprint();
    const int64_t Next = C.FirstRow + C.Rows;
    if (!FSpill && FMemoryBytes + Footprint <= FLimits.MemoryBytes) {
        FMemoryBytes += Footprint;
        // Size the next arena like this one, so it is rarely reallocated.
        const size_t Guess =
            std::min<size_t>(FCurrent->Bytes.size() * 17 / 16 + 64, FLimits.ChunkBytes + 64 * 1024);
        C.Memory = std::move(FCurrent);
        FClosed.push_back(std::move(C));
        FCurrent = std::make_unique<TChunk>();
        // With ChunkBytes at 4 MiB, an arena of 4194304 bytes gives min(4456512, 4259840), so
        // 4259840 bytes are reserved.
        FCurrent->Bytes.reserve(Guess);
        FCurrent->RowStart.reserve(FClosed.back().Memory->RowStart.size());
    } else {
        if (!FSpill) FSpill = std::make_unique<TSpillFile>(FLimits.SpillDir, FLimits.SpillIO);
        // The row offsets follow the arena directly, so readers find them at Offset + ArenaBytes.
        // C.Memory stays null, which marks the chunk as being in the file.
        C.Offset = FSpill->Append(FCurrent->Bytes.data(), FCurrent->Bytes.size());
        FSpill->Append(FCurrent->RowStart.data(), FCurrent->RowStart.size() * sizeof(uint32_t));
        FClosed.push_back(std::move(C));
        // The same memory takes the next chunk: no fresh pages to fault in.
        FCurrent->Bytes.clear();
        FCurrent->RowStart.clear();
    }
    FCurrent->FirstRow = Next;
}

// Stores 9 bytes: the tag and the value in native byte order. The position is rarely aligned for
// an int64_t, hence memcpy here and in Decode.
void TResultSet::AddInteger(int64_t V) {
    Tag(TValueType::Integer);
    const size_t At = FCurrent->Bytes.size();
    FCurrent->Bytes.resize(At + sizeof V);
    std::memcpy(FCurrent->Bytes.data() + At, &V, sizeof V);
}

void TResultSet::AddFloat(double V) {
    Tag(TValueType::Float);
    const size_t At = FCurrent->Bytes.size();
    FCurrent->Bytes.resize(At + sizeof V);
    std::memcpy(FCurrent->Bytes.data() + At, &V, sizeof V);
}

// The length is written 7 bits at a time, lowest first, with the high bit set while more follow:
// 300 becomes AC 02. An empty value still gets one length byte, 0.
void TResultSet::AddBytes(TValueType T, std::string_view V) {
    Tag(T);
    uint64_t N = V.size();
    do {
        char B = char(N & 0x7f);
        N >>= 7;
        if (N) B = char(B | 0x80);
        FCurrent->Bytes.push_back(B);
    } while (N);
    FCurrent->Bytes.insert(FCurrent->Bytes.end(), V.begin(), V.end());
}

// Takes the cursor and decides how its rows are kept: a result that fits the first page moves
// wholly to FTail, a large one gets a separate last page, and others use the page cache alone.
void TResultSet::SetCursor(std::unique_ptr<IRowCursor> Cursor) {
    FCursor = std::move(Cursor);
    FCursorRows = FCursor->RowCount();
    FFetchRows = FLimits.FirstFetchRows;
    // The first screen now: a failure here fails the command, not a paint.
    if (FCursorRows > 0) FetchPage(0);
    // Every row came with the first screen: they stay, and the engine's side (a read snapshot
    // that keeps SQLite's WAL from being checkpointed, a server cursor) is released now.
    if (FCursorRows == 0 || FPageCache.front().Rows->RowCount() == FCursorRows) {
        if (FCursorRows > 0) {
            // StorageBytes counts FTail apart from the cache, so the page's size leaves the cache
            // count as it moves.
            FCacheBytes -= FPageCache.front().Rows->StorageBytes();
            FTail = std::move(FPageCache.front());
            FPageCache.clear();
        }
        FTailStart = 0;
        FIdleDone = true;
        FCursor->Close();
        return;
    }
    // FFetchRows was already adjusted by the first page: with 100000 rows and 419 rows per fetch
    // the last page starts at 99581.
    if (FCursorRows >= FLimits.IdleFromRows)
        FTailStart =
            std::max<int64_t>(0, FCursorRows - std::max(FFetchRows, FLimits.FirstFetchRows));
}

// Meant to be called repeatedly while it returns true. PrepareFetch may need several calls before
// the last page can be fetched; if it reports Unable, that page is left until a read asks for it.
// Once ReleaseHold has nothing left to do, FReleased makes further calls return at once.
bool TResultSet::UseIdleTime(std::chrono::steady_clock::time_point Deadline) const {
    if (!FCursor || FFailed || FReleased) return false;
    try {
        // The last page first: Ctrl+End soon after the first screen is what idle time is for.
        if (FTailStart >= 0 && !FTail.Rows && !FIdleDone) {
            switch (FCursor->PrepareFetch(FTailStart, Deadline)) {
            case TPrepared::Working: return true;
            case TPrepared::Unable: FIdleDone = true; break;
            case TPrepared::Ready: FetchTail(); break;
            }
        }
        if (FCursor->ReleaseHold(Deadline)) return true;
        FReleased = true;
    } catch (...) {
        Fail(std::current_exception());
    }
    return false;
}

// FFailed is set before OnFailure runs, so a read made from inside the handler gets NULL and does
// not raise it again. Views into cached pages or chunks are dead afterwards; stored chunks that
// are in memory stay readable.
void TResultSet::Fail(std::exception_ptr E) const {
    if (FFailed) return;
    FFailed = true;
    FPageCache.clear();
    FTail.Rows.reset();
    FChunkCache.clear();
    FCacheBytes = 0;
    if (OnFailure) OnFailure(E);
}

// Fetches up to Count rows into a new result and sizes the next fetch from them. Fewer rows than
// Count are normal, since a fetch also stops at its byte budget.
std::unique_ptr<TResultSet> TResultSet::FetchRows(int64_t First, int64_t Count) const {
    auto Page = std::make_unique<TResultSet>(FFieldNames, PageLimits());
    FCursor->Fetch(First, Count, FLimits.ChunkBytes, *Page);
    const int64_t Got = Page->RowCount();
    // An empty page would keep the loop in PageOf from advancing, and a page that is too long
    // could reach into the last page.
    if (Got < 1 || Got > Count) throw EDBEngineError({SRowsMissing}, 0);
    // Later fetches take about ChunkBytes each.
    const uint64_t Used = Page->AppendedBytes() + uint64_t(Got) * sizeof(uint32_t);
    const uint64_t PerRow = std::max<uint64_t>(1, Used / uint64_t(Got));
    // At 4 MiB per fetch, rows of 10000 bytes give 419 rows; rows of 100 bytes would give 41943
    // and are held to ChunkRows; rows wider than ChunkBytes give 0, raised to 1.
    FFetchRows = std::clamp<int64_t>(int64_t(FLimits.ChunkBytes / PerRow), 1, FLimits.ChunkRows);
    return Page;
}

// Cuts the fetch at the start of the separate last page: from row 99500, with that page at 99581,
// it asks for 81 rows and not 419. First must lie below that end.
void TResultSet::FetchPage(int64_t First) const {
    int64_t End = FCursorRows;
    if (FTailStart >= 0 && First < FTailStart) End = FTailStart;
    KeepPage(First, FetchRows(First, std::min(FFetchRows, End - First)));
}

void TResultSet::KeepPage(int64_t First, std::unique_ptr<TResultSet> Page) const {
    // A page does not grow once fetched, so Evict later subtracts the same size that is added
    // here.
    FCacheBytes += Page->StorageBytes();
    FPageCache.push_front({First, std::move(Page)});
    Evict(FPageCache, [](const TPage& P) { return P.Rows->StorageBytes(); });
}

// Leaves either FTail.Rows set or, when the fetch came up short, the page at the front of the
// cache. PageOf tells the two apart by FTail.Rows.
void TResultSet::FetchTail() const {
    const int64_t Start = FTailStart;
    auto Page = FetchRows(Start, FCursorRows - Start);
    if (Start + Page->RowCount() == FCursorRows) {
        FTail.Rows = std::move(Page);
        FTail.FirstRow = Start;
        return;
    }
    // Rows too wide for the last page to be one fetch: it becomes an ordinary page, and the
    // rows behind it are fetched like any others.
    FTailStart = -1;
    FIdleDone = true;
    KeepPage(Start, std::move(Page));
}

// Returns the page holding Row, or null once the result has failed. It looks at the last page,
// then the cache, and fetches only after that. The pointer holds until a later fetch evicts the
// page or Fail clears it.
const TResultSet::TPage* TResultSet::PageOf(int64_t Row) const {
    if (FTail.Rows && Row >= FTail.FirstRow) return &FTail;
    auto Holds = [Row](const TPage& P) {
        return Row >= P.FirstRow && Row < P.FirstRow + P.Rows->RowCount();
    };
    for (auto It = FPageCache.begin(); It != FPageCache.end(); ++It) {
        if (Holds(*It)) {
            if (It != FPageCache.begin()) FPageCache.splice(FPageCache.begin(), FPageCache, It);
            return &FPageCache.front();
        }
    }
    if (FFailed) return nullptr;
    // Continue where a fetch ended when the row lies just past it: an engine that steps
    // forward need not start over.
    int64_t First = Row - Row % FFetchRows;
    // With 419 rows per fetch, row 1000 would start at 838; if a cached page ends at 900, the
    // fetch starts there and does not repeat rows 838 to 899.
    for (const TPage& P : FPageCache) {
        const int64_t End = P.FirstRow + P.Rows->RowCount();
        if (End > First && End <= Row) First = End;
    }
    try {
        if (FTailStart >= 0 && Row >= FTailStart) {
            FetchTail();
            if (FTail.Rows) return &FTail;
            // The short last page is now at the front of the cache and may already hold Row, so
            // the loop checks the front page before it fetches.
            First = FPageCache.front().FirstRow + FPageCache.front().Rows->RowCount();
        }
        // A fetch stops at its byte budget, so wide rows may take several to reach Row.
        for (bool Fetched = false;; Fetched = true) {
            if (Fetched || !FPageCache.empty()) {
                const TPage& P = FPageCache.front();
                if (Holds(P)) return &P;
                if (Fetched) First = P.FirstRow + P.Rows->RowCount();
            }
            // Each page holds at least one row and the next starts where it ended, so the loop
            // moves forward until Row is reached.
            FetchPage(First);
        }
    } catch (...) {
        Fail(std::current_exception());
        return nullptr;
    }
}

// Finds the last chunk that starts at or before Row: with starts 0, 4096 and 8192, row 5000 finds
// 8192 and steps back to 4096. The first chunk starts at row 0, so the step back is valid for any
// row that is in a closed chunk.
const TResultSet::TClosed& TResultSet::ClosedOf(int64_t Row) const {
    auto It = std::upper_bound(FClosed.begin(), FClosed.end(), Row,
                               [](int64_t R, const TClosed& C) { return R < C.FirstRow; });
    return *(It - 1);
}

const TResultSet::TChunk* TResultSet::ChunkOf(int64_t Row) const {
    if (FCurrent && Row >= FCurrent->FirstRow) return FCurrent.get();
    const TClosed& C = ClosedOf(Row);
    return C.Memory ? C.Memory.get() : LoadSpilled(C);
}

// A hit moves to the front, so a mere lookup, as in ValuePrefix, also protects the chunk from
// eviction.
const TResultSet::TChunk* TResultSet::CachedSpilled(const TClosed& C) const {
    for (auto It = FChunkCache.begin(); It != FChunkCache.end(); ++It) {
        if ((*It)->FirstRow == C.FirstRow) {
            if (It != FChunkCache.begin()) FChunkCache.splice(FChunkCache.begin(), FChunkCache, It);
            return FChunkCache.front().get();
        }
    }
    return nullptr;
}

// Reads arena and offsets back whole. The chunk enters the cache only after both reads succeeded,
// so a half-read one is not served.
const TResultSet::TChunk* TResultSet::LoadSpilled(const TClosed& C) const {
    if (const TChunk* Cached = CachedSpilled(C)) return Cached;
    if (FFailed) return nullptr;
    auto Chunk = std::make_unique<TChunk>();
    try {
        Chunk->FirstRow = C.FirstRow;
        Chunk->Bytes.resize(C.ArenaBytes);
        Chunk->RowStart.resize(size_t(C.Rows));
        FSpill->Read(C.Offset, Chunk->Bytes.data(), C.ArenaBytes);
        FSpill->Read(C.Offset + C.ArenaBytes, Chunk->RowStart.data(),
                     Chunk->RowStart.size() * sizeof(uint32_t));
    } catch (...) {
        Fail(std::current_exception());
        return nullptr;
    }
    FCacheBytes += Chunk->Footprint();
    FChunkCache.push_front(std::move(Chunk));
    // Evict keeps at least two entries, so the chunk just put in front survives and can be
    // returned.
    Evict(FChunkCache, [](const std::unique_ptr<TChunk>& C) { return C->Footprint(); });
    return FChunkCache.front().get();
}

// Values have no offsets of their own, so the walk starts at the first field and steps over each
// one. For an integer followed by the text "ab", the second tag is at byte 9, its length at 10 and
// the text at 11. The loop ends only at Field, which must therefore exist in the row.
TValue TResultSet::Decode(const TChunk& C, int64_t Row, int Field) {
    const char* P = C.Bytes.data() + C.RowStart[size_t(Row - C.FirstRow)];
    TValue V;
    for (int F = 0;; ++F) {
        V.Type = TValueType(*P++);
        switch (V.Type) {
        case TValueType::Null: break;
        case TValueType::Integer:
            if (F == Field) std::memcpy(&V.Integer, P, 8);
            P += 8;
            break;
        case TValueType::Float:
            if (F == Field) std::memcpy(&V.Float, P, 8);
            P += 8;
            break;
        case TValueType::Text:
        case TValueType::Blob: {
            uint64_t N = 0;
            int Shift = 0;
            unsigned char B;
            do {
                B = static_cast<unsigned char>(*P++);
                N |= uint64_t(B & 0x7f) << Shift;
                Shift += 7;
            } while (B & 0x80);
            if (F == Field) V.Bytes = std::string_view(P, N);
            P += N;
            break;
        }
        }
        if (F == Field) return V;
    }
}

// Walks the row in the file a few bytes at a time: each value's tag and length, then at most
// MaxBytes of the one asked for.
TValue TResultSet::ReadPrefix(const TClosed& C, int64_t Row, int Field, size_t MaxBytes,
                              std::string& Buffer, uint64_t& Length) const {
    TValue V;
    Length = 0;
    if (FFailed) return V;
    try {
        uint32_t Start = 0;
        FSpill->Read(C.Offset + C.ArenaBytes + uint64_t(Row - C.FirstRow) * sizeof Start, &Start,
                     sizeof Start);
        uint64_t At = C.Offset + Start;
        // The offsets lie right behind the arena; this bound keeps the header read from running
        // into them.
        const uint64_t End = C.Offset + C.ArenaBytes;
        // One tag and a length of at most ten bytes, as 64 bits in groups of 7 need ten.
        unsigned char Head[1 + 10];
        for (int F = 0;; ++F) {
            const size_t Got = size_t(std::min<uint64_t>(sizeof Head, End - At));
            if (Got == 0) return {};
            FSpill->Read(At, Head, Got);
            V.Type = TValueType(Head[0]);
            size_t Used = 1;
            uint64_t N = 0;
            switch (V.Type) {
            case TValueType::Null: break;
            case TValueType::Integer:
            case TValueType::Float:
                if (F == Field) {
                    FSpill->Read(At + 1,
                                 V.Type == TValueType::Integer ? static_cast<void*>(&V.Integer)
                                                               : static_cast<void*>(&V.Float),
                                 8);
                    return V;
                }
                Used += 8;
                break;
            case TValueType::Text:
            case TValueType::Blob: {
                int Shift = 0;
                unsigned char B;
                do {
                    // A length that does not end within the bytes read gives NULL.
                    if (Used >= Got) return {};
                    B = Head[Used++];
                    N |= uint64_t(B & 0x7f) << Shift;
                    Shift += 7;
                } while (B & 0x80);
                if (F == Field) {
                    Length = N;
                    Buffer.resize(size_t(std::min<uint64_t>(N, MaxBytes)));
                    if (!Buffer.empty()) FSpill->Read(At + Used, Buffer.data(), Buffer.size());
                    V.Bytes = Buffer;
                    return V;
                }
                break;
            }
            default: return {};
            }
            if (F == Field) return V;
            // N is 0 for numbers and NULL, so they advance by 9 and 1; the bytes of a text or blob
            // are skipped without being read.
            At += Used + N;
        }
    } catch (...) {
        Fail(std::current_exception());
        return {};
    }
}

TValue TResultSet::ValuePrefix(int64_t Row, int Field, size_t MaxBytes, std::string& Buffer,
                               uint64_t& Length) const {
    // Rows so wide that a screen of them would not fit in the cache (more than 1/256 of it
    // each) would be read back whole on every repaint: their prefixes are read from the file
    // instead, a few small reads per cell.
    if (!FCursor && !(FCurrent && Row >= FCurrent->FirstRow)) {
        const TClosed& C = ClosedOf(Row);
        // With a 16 MiB cache the limit is 65536 bytes per row: a 4 MiB chunk of 50 rows averages
        // 83886 and is read by prefix, one of 4096 rows averages 1024 and is loaded whole. A chunk
        // already cached is used in either case.
        if (!C.Memory &&
            C.ArenaBytes / uint64_t(std::max<int64_t>(C.Rows, 1)) > FLimits.CacheBytes / 256 &&
            !CachedSpilled(C))
            return ReadPrefix(C, Row, Field, MaxBytes, Buffer, Length);
    }
    TValue V = Value(Row, Field);
    // Taken before the cut below, so the caller learns the whole length; it is 0 for numbers and
    // NULL.
    Length = V.Bytes.size();
    V.Bytes = V.Bytes.substr(0, MaxBytes);
    return V;
}

// A page has no cursor, so the inner call goes straight to its chunks. Rows are renumbered for it:
// row 1000 on a page from 838 is its row 162.
TValue TResultSet::Value(int64_t Row, int Field) const {
    if (FCursor) {
        const TPage* P = PageOf(Row);
        return P ? P->Rows->Value(Row - P->FirstRow, Field) : TValue{};
    }
    const TChunk* C = ChunkOf(Row);
    return C ? Decode(*C, Row, Field) : TValue{};
}

std::string TResultSet::DisplayText(int64_t Row, int Field) const {
    const TValue V = Value(Row, Field);
    return DisplayText(V, V.Bytes.size());
}

// V.Bytes may be only a prefix, as from ValuePrefix, so a blob's size comes from Length.
std::string TResultSet::DisplayText(const TValue& V, uint64_t Length) {
    char Buf[32];
    switch (V.Type) {
    case TValueType::Null: return {};
    case TValueType::Integer:
        // to_chars writes no terminator, so the string is built from the end pointer; an int64_t
        // needs at most 20 characters.
        return std::string(Buf, std::to_chars(Buf, Buf + sizeof Buf, V.Integer).ptr);
    case TValueType::Float: return FloatText(V.Float);
    case TValueType::Text: return std::string(V.Bytes);
    case TValueType::Blob: return "(BLOB, " + std::to_string(Length) + " Bytes)";
    }
    return {};
}

// FMemoryBytes covers closed chunks in memory and FCacheBytes the cached pages and chunks; the
// last page and the open chunk are in neither.
size_t TResultSet::StorageBytes() const {
    size_t N = FMemoryBytes + FCacheBytes;
    if (FTail.Rows) N += FTail.Rows->StorageBytes();
    if (FCurrent) N += FCurrent->Footprint();
    return N;
}

// Counts tags and length bytes too, but not the row offsets, which FetchRows adds itself.
uint64_t TResultSet::AppendedBytes() const {
    uint64_t N = FCurrent ? FCurrent->Bytes.size() : 0;
    for (const TClosed& C : FClosed) N += C.ArenaBytes;
    return N;
}

uint64_t TResultSet::SpilledBytes() const { return FSpill ? FSpill->Size() : 0; }
