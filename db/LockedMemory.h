#pragma once

#include <cstddef>
#include <new>
#include <string>

// Memory for secrets (a login kept for reconnects): whole pages of their own, locked against
// swapping where the system allows it, left out of core dumps and out of a forked child, and
// overwritten before they are returned. Throws std::bad_alloc when no pages are to be had.
void* LockedAllocate(std::size_t Bytes);
// Wipes and returns what LockedAllocate(Bytes) gave. Never throws.
void LockedRelease(void* P, std::size_t Bytes) noexcept;

template <class T> struct TLockedAllocator {
    using value_type = T;
    TLockedAllocator() = default;
    template <class U> TLockedAllocator(const TLockedAllocator<U>&) {}
    T* allocate(std::size_t N) { return static_cast<T*>(LockedAllocate(N * sizeof(T))); }
    void deallocate(T* P, std::size_t N) noexcept { LockedRelease(P, N * sizeof(T)); }
    template <class U> bool operator==(const TLockedAllocator<U>&) const { return true; }
};

// A text whose every buffer, as it grows and when it goes, is locked memory, wiped on release.
// Its short-text buffer lies inside the object: keep the object itself in locked memory too.
using TSecret = std::basic_string<char, std::char_traits<char>, TLockedAllocator<char>>;
