#include "ResultSet.h"

#include "FloatText.h"

#include <charconv>
#include <cstring>

TResultSet::TResultSet(std::vector<std::string> FieldNames) : FFieldNames(std::move(FieldNames)) {}

void TResultSet::BeginRow() {
    if (!Current || Current->RowStart.size() == RowsPerChunk) {
        // Size a new arena like the last full one, so it is rarely reallocated.
        const size_t Guess = FChunks.empty() ? 64 * 1024 : FChunks.back().Bytes.size() * 17 / 16;
        if (FChunks.empty()) FChunks.reserve(64);
        FChunks.emplace_back();
        Current = &FChunks.back();
        Current->Bytes.reserve(Guess);
        Current->RowStart.reserve(RowsPerChunk);
    }
    Current->RowStart.push_back(static_cast<uint32_t>(Current->Bytes.size()));
}

void TResultSet::EndRow() { ++FRowCount; }

void TResultSet::AddInteger(int64_t V) {
    Tag(TValueType::Integer);
    const size_t At = Current->Bytes.size();
    Current->Bytes.resize(At + sizeof V);
    std::memcpy(Current->Bytes.data() + At, &V, sizeof V);
}

void TResultSet::AddFloat(double V) {
    Tag(TValueType::Float);
    const size_t At = Current->Bytes.size();
    Current->Bytes.resize(At + sizeof V);
    std::memcpy(Current->Bytes.data() + At, &V, sizeof V);
}

void TResultSet::AddBytes(TValueType T, std::string_view V) {
    Tag(T);
    uint64_t N = V.size();
    do {
        char B = char(N & 0x7f);
        N >>= 7;
        if (N) B = char(B | 0x80);
        Current->Bytes.push_back(B);
    } while (N);
    Current->Bytes.insert(Current->Bytes.end(), V.begin(), V.end());
}

TValue TResultSet::Value(int64_t Row, int Field) const {
    const TChunk& C = FChunks[size_t(Row / RowsPerChunk)];
    const char* P = C.Bytes.data() + C.RowStart[size_t(Row % RowsPerChunk)];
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

std::string TResultSet::DisplayText(int64_t Row, int Field) const {
    const TValue V = Value(Row, Field);
    char Buf[32];
    switch (V.Type) {
    case TValueType::Null: return {};
    case TValueType::Integer:
        return std::string(Buf, std::to_chars(Buf, Buf + sizeof Buf, V.Integer).ptr);
    case TValueType::Float: return FloatText(V.Float);
    case TValueType::Text: return std::string(V.Bytes);
    case TValueType::Blob: return "(BLOB, " + std::to_string(V.Bytes.size()) + " Bytes)";
    }
    return {};
}

size_t TResultSet::StorageBytes() const {
    size_t N = 0;
    for (auto& C : FChunks) N += C.Bytes.capacity() + C.RowStart.capacity() * sizeof(uint32_t);
    return N;
}
