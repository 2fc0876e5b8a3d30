#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;
struct sqlite3_backup;

// A private copy of the pages of Db's main database file (read through SourceFd, a
// descriptor of that file), as they stand under the read lock the caller holds from Start
// until Finish returns. The copy goes to Dir (empty: $TMPDIR, else /tmp) and is opened
// read-only without locks: no journal, nothing beside it. It has no name once Start returns
// (mode 0600 while it had one, for a few system calls), so its space goes back when the
// handle from Finish closes or the process ends, however it ends.
//
// The kernel copies the bulk on a thread of its own, from page cache to page cache, while the
// caller reads the same snapshot through its own connection (the count, the first screen):
// the lock then lasts about as long as the longer of the two, not both.
class TPageCopy {
public:
    // MidCopy, when set, runs once while part of the file is copied; LastPart, on the copying
    // thread before the copy is done (tests). Returns nullptr and a reason in WhyNot when the
    // folder lacks room for the file plus 8 MiB or the copy cannot start; nothing is left
    // behind then.
    static std::unique_ptr<TPageCopy> Start(sqlite3* Db, int SourceFd, const std::string& Dir,
                                            const std::function<void()>& MidCopy,
                                            std::function<void()> LastPart, std::string& WhyNot);
    // True once Finish would not wait.
    bool Done() const { return Finished; }
    // Sleeps until Done or Deadline, whichever comes first; Done.
    bool WaitUntil(std::chrono::steady_clock::time_point Deadline);
    // Bytes still to be copied when Start returned.
    uint64_t Remaining() const { return Rest; }
    // Waits for the copy: the opened copy, or nullptr and a reason in WhyNot. Once only.
    std::shared_ptr<sqlite3> Finish(std::string& WhyNot);
    // The folder of the copy and the errno of its failure, once Finish has returned nullptr.
    const std::string& Dir() const { return Folder; }
    int Error() const { return Failed; }
    ~TPageCopy();
    TPageCopy(const TPageCopy&) = delete;
    TPageCopy& operator=(const TPageCopy&) = delete;

private:
    TPageCopy() = default;
    std::string Folder;
    std::shared_ptr<sqlite3> Opened;
    int Fd = -1;
    int Failed = 0; // errno of the worker's copy
    uint64_t Rest = 0;
    std::atomic<bool> Finished{false};
    std::atomic<bool> Stop{false}; // a result closed before its copy was done
    std::mutex Lock;
    std::condition_variable Ended;
    std::thread Worker;
};

// A private copy of the read snapshot Source holds on its main database (a WAL file's pages
// are partly in the WAL), taken through SQLite's backup API in steps, so idle time can do it
// while the rows are shown. The snapshot must stay open from Start until Finish; the copy is
// then what the snapshot was, and the snapshot can go. Nameless and read-only once finished,
// as TPageCopy's copy is.
class TSnapshotCopy {
public:
    // Returns nullptr and a reason in WhyNot when the folder lacks room for the snapshot's
    // pages plus 8 MiB or the copy cannot be made; nothing is left behind then.
    static std::unique_ptr<TSnapshotCopy> Start(sqlite3* Source, const std::string& Dir,
                                                std::string& WhyNot);
    // Copies until about Deadline (at least a few pages). True once there is no more to do:
    // every page is copied, or the copy failed.
    bool Step(std::chrono::steady_clock::time_point Deadline);
    // The opened copy when every page was copied, else nullptr and a reason in WhyNot. Once.
    std::shared_ptr<sqlite3> Finish(std::string& WhyNot);
    ~TSnapshotCopy();
    TSnapshotCopy(const TSnapshotCopy&) = delete;
    TSnapshotCopy& operator=(const TSnapshotCopy&) = delete;

private:
    TSnapshotCopy() = default;
    sqlite3* Writer = nullptr;
    sqlite3_backup* Backup = nullptr;
    std::shared_ptr<sqlite3> Opened;
    int Fd = -1;
    bool Done = false;
    int Failed = 0; // SQLite's code
};

// Bytes free for an ordinary user in Dir, or 0 when unknown.
uint64_t FreeBytes(const std::string& Dir);
