// A 64-bit millisecond count made from a 32-bit one that wraps every 49.7 days, for
// Windows versions whose kernel32 has no GetTickCount64 (Windows XP, Server 2003).
// Portable on purpose: the tests run it on Linux too, under ThreadSanitizer, with a
// tick source of their own that wraps every few hundred calls.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform::win32 {

// `state` holds the number of wraps seen (high 32 bits) and the last 32-bit count
// committed (low 32 bits); it starts at 0. `readTicks()` returns the 32-bit count.
// Returns the extended count: every wrap since the first call adds 2^32. Only
// differences between results are meaningful (the origin is the first call's wrap).
//
// Safe from any number of threads without a lock: the count is read after the state
// is loaded, so a count smaller than the state's is a wrap, never an older reading;
// a thread whose state went stale meanwhile fails the exchange and reads again. The
// results are therefore non-decreasing in the order they are committed. A wrap is
// missed only if no call at all is made for a whole 49.7-day cycle.
template <typename ReadTicks>
std::uint64_t ExtendTickCount(std::atomic<std::uint64_t>& state, ReadTicks&& readTicks) {
  std::uint64_t seen = state.load(std::memory_order_acquire);
  for (;;) {
    const std::uint32_t now = readTicks();
    std::uint64_t wraps = seen >> 32;
    if (now < static_cast<std::uint32_t>(seen)) ++wraps;
    const std::uint64_t next = (wraps << 32) | now;
    if (next == seen) return next;
    if (state.compare_exchange_weak(seen, next, std::memory_order_acq_rel,
                                    std::memory_order_acquire))
      return next;
  }
}

#ifdef _WIN32
// The count the programs get on a Windows whose kernel32 has no GetTickCount64:
// GetTickCount extended by ExtendTickCount. Defined in tick_count.cpp.
unsigned long long __stdcall TickCountFromGetTickCount();
#endif

}  // namespace platform::win32

#ifdef _WIN32
// The symbol of GetTickCount64's import slot, which tick_count.cpp defines in place of
// kernel32's: the name the import library gives it. On x86-64 symbols carry no
// decoration; on 32-bit x86 a __stdcall function's name gets a leading underscore
// and the size of its arguments ("@0"). For an asm label: __asm__(NAME).
#ifdef _WIN64
#define QV_GET_TICK_COUNT_64_SLOT "__imp_GetTickCount64"
#else
#define QV_GET_TICK_COUNT_64_SLOT "__imp__GetTickCount64@0"
#endif
#endif
