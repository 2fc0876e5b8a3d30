#include "LockedMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <string.h>

namespace {

std::size_t Pages(std::size_t Bytes) {
    static const std::size_t Page = std::size_t(sysconf(_SC_PAGESIZE));
    return (Bytes + Page - 1) / Page * Page;
}

} // namespace

void* LockedAllocate(std::size_t Bytes) {
    const std::size_t N = Pages(Bytes ? Bytes : 1);
    void* P = mmap(nullptr, N, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (P == MAP_FAILED) throw std::bad_alloc();
    // A locked-memory limit reached leaves the pages swappable; the secret is still wiped,
    // kept out of core dumps and never written by us.
    mlock(P, N);
    madvise(P, N, MADV_DONTDUMP);
    madvise(P, N, MADV_WIPEONFORK);
    return P;
}

void LockedRelease(void* P, std::size_t Bytes) noexcept {
    if (!P) return;
    const std::size_t N = Pages(Bytes ? Bytes : 1);
    explicit_bzero(P, N);
    munlock(P, N);
    munmap(P, N);
}
