#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The spill file's reads and writes, as pwrite and pread do them: the byte count, or -1 with
// errno set. Tests put a failing one in to reach a full disk or a failed read-back.
class ISpillIO {
public:
    virtual ~ISpillIO() = default;
    virtual long Write(int Fd, const void* Data, size_t Size, uint64_t Offset) = 0;
    virtual long Read(int Fd, void* Data, size_t Size, uint64_t Offset) = 0;
};

// An append-only temporary file for result rows that do not fit in memory. It never has a
// name (O_TMPFILE, or a name removed at once where the file system lacks it), is readable by
// its owner only and vanishes when closed or when the process ends, however it ends.
class TSpillFile {
public:
    // Dir empty: $TMPDIR, else /tmp. Throws EDatabaseError when no file can be made there. IO,
    // when given, does the reads and writes (not owned; it outlives the file).
    explicit TSpillFile(std::string Dir, ISpillIO* IO = nullptr);
    ~TSpillFile();
    TSpillFile(const TSpillFile&) = delete;
    TSpillFile& operator=(const TSpillFile&) = delete;

    // Writes N bytes at the end and returns where they start. Throws EDatabaseError naming
    // the folder when the disk is full or the write fails; the file is then unusable.
    uint64_t Append(const void* Data, size_t N);
    // Reads N bytes at Offset (within what was appended). Throws EDatabaseError on failure.
    void Read(uint64_t Offset, void* Data, size_t N) const;
    uint64_t Size() const { return FSize; }

private:
    std::string FDir;
    ISpillIO* FIO;
    int FFd = -1;
    uint64_t FSize = 0;
};
