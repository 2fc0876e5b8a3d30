#pragma once

#include "Engine.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Opens the SQLite database file at Path, creating it (mode 0600) and its missing folders
// (mode 0700) first. WalWhenCreated: a file this call creates is put into WAL mode (the
// embedded default database only; an existing file's journal mode is never changed).
std::unique_ptr<IConnection> ConnectSQLite(const std::string& Path, bool WalWhenCreated = false);

// When a read-only statement on a rollback-journal file is served on demand from a private
// copy of the file's pages (taken under one short read lock) instead of having its rows kept:
// when its first LargeFromRows rows, or KeptBytes of values, come within Budget. A result
// that ends sooner is kept from that run. Tests shrink the limits and watch.
enum class TSQLiteCopyStage {
    Skipped, // no copy; the text says why
    Copying, // under the read lock, once, with part of the file copied
    Opened   // the count is taken, the first screen is not yet read
};
struct TSQLiteCopyPolicy {
    int64_t LargeFromRows = 10000;
    uint64_t KeptBytes = 4u << 20;
    std::chrono::milliseconds Budget{20};
    // A copy with at least this much left after its first part is taken into use once done:
    // the count and the first screen are read from the file meanwhile, under the same lock.
    // A smaller one is waited for at once.
    uint64_t WaitBelowBytes = 64u << 20;
    std::string Dir; // empty: $TMPDIR, else /tmp
    // Runs on the copying thread before a copy of the file is done: tests hold it there.
    std::function<void()> LastPart;
    std::function<void(TSQLiteCopyStage, const std::string&)> Hook;
};
void SetSQLiteCopyPolicy(TSQLiteCopyPolicy Policy);
