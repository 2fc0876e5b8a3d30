#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct sqlite3;

// Copies the pages of Db's main database file (read through SourceFd, a descriptor of that
// file), as they stand under the read lock the caller holds, into a private file in Dir (empty:
// $TMPDIR, else /tmp) and opens that copy read-only without locks: no journal, nothing beside it.
// The copy has no name once this returns (mode 0600 while it had one, for a few system calls), so
// its space goes back when the returned handle closes or the process ends, however it ends.
// MidCopy, when set, runs once while the copy is under way (tests). Returns nullptr and a reason in
// WhyNot when the folder lacks the room for the file or the copy fails; nothing is left behind
// then.
std::shared_ptr<sqlite3> CopyMainFile(sqlite3* Db, int SourceFd, const std::string& Dir,
                                      const std::function<void()>& MidCopy, std::string& WhyNot);

// Bytes free for an ordinary user in Dir, or 0 when unknown.
uint64_t FreeBytes(const std::string& Dir);
