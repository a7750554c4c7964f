// The 64-bit tick count that stands in for GetTickCount64 where kernel32 has none
// (Windows XP, Server 2003): a 32-bit count carried across its wrap-arounds, from any
// number of threads. Runs on Linux too (and there under ThreadSanitizer). On Windows,
// also that the programs' import slot of GetTickCount64 is their own and answers with
// the system's count where there is one.
#include "platform/win32/tick_count.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "platform/win32/windows_api.h"

// The slot defined by platform/win32/tick_count.cpp in place of kernel32's import.
extern ULONGLONG(WINAPI* const qvGetTickCount64Slot)() __asm__(QV_GET_TICK_COUNT_64_SLOT);
#endif

namespace {

using platform::win32::ExtendTickCount;

constexpr std::uint64_t kWrap = std::uint64_t{1} << 32;

struct TickCase {
  const char* name;
  std::vector<std::uint32_t> counts;    // successive 32-bit counts
  std::vector<std::uint64_t> expected;  // the extended counts
};

class ExtendTickCountTest : public ::testing::TestWithParam<TickCase> {};

TEST_P(ExtendTickCountTest, AddsEveryWrapOnce) {
  std::atomic<std::uint64_t> state{0};
  std::vector<std::uint64_t> results;
  for (std::uint32_t count : GetParam().counts)
    results.push_back(ExtendTickCount(state, [count] { return count; }));
  EXPECT_EQ(results, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, ExtendTickCountTest,
    ::testing::Values(
        TickCase{"CountsUpWithoutAWrap", {5, 10, 4000000000u}, {5, 10, 4000000000u}},
        TickCase{"ARepeatedCountIsNoWrap", {7, 7, 7}, {7, 7, 7}},
        TickCase{"CrossesTheWrapToZero",
                 {0xFFFFFFF0u, 0xFFFFFFFFu, 0, 0x10},
                 {0xFFFFFFF0u, 0xFFFFFFFFu, kWrap, kWrap + 0x10}},
        TickCase{"WrapsTwice",
                 {0xF0000000u, 5, 0xF0000000u, 5},
                 {0xF0000000u, kWrap + 5, kWrap + 0xF0000000u, 2 * kWrap + 5}},
        TickCase{"FirstCallLateInACycle", {0xFFFFFFFFu, 0}, {0xFFFFFFFFu, kWrap}}),
    [](const ::testing::TestParamInfo<TickCase>& info) { return info.param.name; });

// Threads share one clock whose every reading advances it by 2^24 + 3, so its 32-bit
// count wraps every 256 readings. Each result must be the whole 64-bit value of the
// reading it was made from: a wrap counted twice, or lost because a thread stored an
// older reading over a newer one, would show as a difference or as a step back.
// (Without the exchange, a plain load and store, this fails in most runs.)
TEST(ExtendTickCountThreads, EveryResultIsTheWholeCountOfItsReading) {
  constexpr std::uint64_t kStep = (std::uint64_t{1} << 24) + 3;
  constexpr int kThreads = 4;
  constexpr int kCalls = 20000;
  std::atomic<std::uint64_t> clock{0};
  std::atomic<std::uint64_t> state{0};
  std::vector<int> wrong(kThreads, 0);
  std::vector<int> backwards(kThreads, 0);
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        std::uint64_t reading = 0;
        std::uint64_t previous = 0;
        for (int i = 0; i < kCalls; ++i) {
          const std::uint64_t result = ExtendTickCount(state, [&] {
            reading = clock.fetch_add(kStep) + kStep;
            // Now and then give the other threads the time to commit newer
            // readings before this one is committed.
            if (i % 8 == 0) std::this_thread::yield();
            return static_cast<std::uint32_t>(reading);
          });
          if (result != reading) ++wrong[t];
          if (result <= previous) ++backwards[t];
          previous = result;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(wrong[t], 0) << "thread " << t;
    EXPECT_EQ(backwards[t], 0) << "thread " << t;
  }
  // The last reading was committed: the count is not left behind the clock.
  EXPECT_EQ(state.load(), clock.load());
  // Every call took at least one reading: more than 300 wraps went by.
  EXPECT_GE(clock.load(), std::uint64_t{kThreads} * kCalls * kStep);
}

#ifdef _WIN32
// The linker took our slot, not kernel32's import (tests/win32/xp_imports.sh checks
// the programs' import tables for the same), and a call through it gives the
// system's own count where kernel32 has GetTickCount64 (Windows Vista and later, and
// wine).
TEST(GetTickCount64Import, IsTheProgramsOwnAndGivesTheSystemsCount) {
  HMODULE owner = nullptr;
  ASSERT_TRUE(::GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(reinterpret_cast<void*>(qvGetTickCount64Slot)), &owner));
  EXPECT_EQ(owner, ::GetModuleHandleA(nullptr));

  using TickCount64Function = ULONGLONG(WINAPI*)();
  const auto system = reinterpret_cast<TickCount64Function>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "GetTickCount64")));
  if (system == nullptr) GTEST_SKIP() << "kernel32 has no GetTickCount64 (Windows XP)";
  const ULONGLONG before = system();
  const ULONGLONG ours = ::GetTickCount64();
  const ULONGLONG after = system();
  EXPECT_LE(before, ours);
  EXPECT_LE(ours, after);
}

// What Windows XP gets: GetTickCount's own count, carried on across its wraps. (A
// wrap of GetTickCount between the two readings, once in 49.7 days, skips the test.)
TEST(GetTickCount64Import, WithoutKernel32sItCountsAsGetTickCount) {
  const DWORD before = ::GetTickCount();
  const ULONGLONG count = platform::win32::TickCountFromGetTickCount();
  const ULONGLONG again = platform::win32::TickCountFromGetTickCount();
  const DWORD after = ::GetTickCount();
  if (after < before) GTEST_SKIP() << "GetTickCount wrapped during the test";
  EXPECT_LE(before, count);
  EXPECT_LE(count, again);
  EXPECT_LE(again, after);
}
#endif

}  // namespace
