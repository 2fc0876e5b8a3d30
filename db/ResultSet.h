#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class TValueType : uint8_t { Null, Integer, Float, Text, Blob };

// One value of a result, viewing the result's storage (valid while the result lives).
struct TValue {
    TValueType Type = TValueType::Null;
    int64_t Integer = 0;
    double Float = 0;
    std::string_view Bytes; // Text (UTF-8) or Blob
};

// A read-only result: field names and rows of typed values. Rows are packed into chunks of
// RowsPerChunk rows, each one byte arena (a type tag per value, then 8 bytes for numbers or a
// varint length and the bytes for texts) plus one offset per row, so a result costs little more
// than its values and no heap object per cell. Cells are formatted only when asked.
class TResultSet {
public:
    explicit TResultSet(std::vector<std::string> FieldNames);
    TResultSet(const TResultSet&) = delete;
    TResultSet& operator=(const TResultSet&) = delete;

    int FieldCount() const { return static_cast<int>(FFieldNames.size()); }
    const std::string& FieldName(int Field) const { return FFieldNames[size_t(Field)]; }
    int64_t RowCount() const { return FRowCount; }

    // Appending a row: BeginRow, one Add per field in field order, EndRow.
    void BeginRow();
    void AddNull() { Tag(TValueType::Null); }
    void AddInteger(int64_t V);
    void AddFloat(double V);
    void AddText(std::string_view V) { AddBytes(TValueType::Text, V); }
    void AddBlob(std::string_view V) { AddBytes(TValueType::Blob, V); }
    void EndRow();

    // Row in [0, RowCount()), Field in [0, FieldCount()).
    TValue Value(int64_t Row, int Field) const;
    // The grid's text for a cell: NULL is empty, numbers in C locale without separators,
    // floats as FloatText writes them.
    std::string DisplayText(int64_t Row, int Field) const;

    // Bytes held for the rows (arenas and offsets), for measurements.
    size_t StorageBytes() const;

    static constexpr int RowsPerChunk = 4096;

private:
    struct TChunk {
        std::vector<char> Bytes;
        std::vector<uint32_t> RowStart;
    };
    void Tag(TValueType T) { Current->Bytes.push_back(char(T)); }
    void AddBytes(TValueType T, std::string_view V);

    std::vector<std::string> FFieldNames;
    std::vector<TChunk> FChunks;
    TChunk* Current = nullptr;
    int64_t FRowCount = 0;
};
