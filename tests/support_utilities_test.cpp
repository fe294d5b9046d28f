// The exported support utilities: string lengths, host strings, the bump allocator, the
// zero-filling and freeing-resize allocators, the fatal exit and the leak-check guard.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/test_host.h"
#include "tests/support/failing_malloc.h"
#include "tests/support/plugin_test.h"

namespace {

// The test's own view of the bump allocator's state, passed to the plugin by address, so the
// fields' order and sizes must match the plugin's. The free bytes of the newest block run from
// next up to limit; blocks points at that block, whose first word links to the one before it. All
// zero is the empty state, from which allocSub can start.
struct Brute {
  unsigned char* next;
  unsigned char* limit;
  void* blocks;
};

class UtilitiesTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    bruteNew = host.symbolAs<uint32_t(Brute*)>("BraxBruteNew");
    allocSub = host.symbolAs<void*(Brute*, uint32_t)>("BraxBruteAllocSub");
    dispose = host.symbolAs<void(Brute*)>("BraxBruteDispose");
  }
  // Clears any refusal a test left armed before the base class tears the host down, so that it
  // cannot hit a later request.
  void TearDown() override {
    failing_malloc::reset();
    PluginTest::TearDown();
  }
  uint32_t (*bruteNew)(Brute*) = nullptr;
  void* (*allocSub)(Brute*, uint32_t) = nullptr;
  void (*dispose)(Brute*) = nullptr;
};

TEST_F(UtilitiesTest, StringLengths) {
  auto strLen = host.symbolAs<uint32_t(const char*)>("VuStrLenC");
  auto str16Len = host.symbolAs<uint32_t(const uint16_t*)>("VuStr16LenC0");
  EXPECT_EQ(strLen(nullptr), 0u);
  EXPECT_EQ(strLen(""), 0u);
  EXPECT_EQ(strLen("abc"), 3u);
  // 0xffff counts as an ordinary unit; the length ends at the zero alone, giving 3.
  const uint16_t wide[] = {0x41, 0x263a, 0xffff, 0};
  EXPECT_EQ(str16Len(wide), 3u);
  EXPECT_EQ(str16Len(nullptr), 0u);
}

TEST_F(UtilitiesTest, MakeBuildsAHostStringHoldingTheText) {
  auto make = host.symbolAs<void*(const char*)>("_ZN14VuStringStruct4MakeEPKc");
  // This symbol is a variable holding a function pointer, not a function, hence the dereference.
  auto unlockString = *host.symbolAs<void (*)(void*)>("localUnlockRez");
  host.clearLogs();
  EXPECT_EQ(make(nullptr), nullptr);
  EXPECT_EQ(host.calls("REALBuildString"), 0);

  size_t strings = host.liveStrings();
  void* s = make("abc");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(host.liveStrings(), strings + 1);
  // The second pointer in the string's structure leads to its storage, where the text starts one
  // byte in.
  const unsigned char* storage = reinterpret_cast<unsigned char* const*>(s)[1];
  EXPECT_EQ(std::memcmp(storage + 1, "abc", 3), 0);
  EXPECT_EQ(host.callArgs("REALBuildString")[0][1], 3u);
  unlockString(s);
  EXPECT_EQ(host.liveStrings(), strings);
}

TEST_F(UtilitiesTest, BumpAllocationFillsABlockExactly) {
  Brute b{};
  // The largest request a block can hold: 65532 bytes and the 4-byte link make 65536, so next
  // lands on limit.
  unsigned char* p = static_cast<unsigned char*>(allocSub(&b, 65532));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p, static_cast<unsigned char*>(b.blocks) + 4);
  EXPECT_EQ(b.next, b.limit);
  EXPECT_EQ(b.limit, static_cast<unsigned char*>(b.blocks) + 65536);
  EXPECT_EQ(*static_cast<void**>(b.blocks), nullptr);
  dispose(&b);
  EXPECT_EQ(b.next, nullptr);
  EXPECT_EQ(b.limit, nullptr);
  EXPECT_EQ(b.blocks, nullptr);
}

TEST_F(UtilitiesTest, BumpRequestTooLargeForAnyBlockTouchesNothing) {
  Brute b{};
  size_t mallocs = failing_malloc::requests(65536);
  // One byte more than fits: 65533 + 4 = 65537. It must be turned down before any block is
  // requested.
  EXPECT_EQ(allocSub(&b, 65533), nullptr);
  EXPECT_EQ(failing_malloc::requests(65536), mallocs);
  EXPECT_EQ(b.blocks, nullptr);
  EXPECT_EQ(b.next, nullptr);
}

TEST_F(UtilitiesTest, BumpBlocksChainNewestFirstAndDisposeFreesThemAll) {
  Brute b{};
  void* a = allocSub(&b, 10);
  void* first = b.blocks;
  // allocSub takes a new block here although the first still has 65536 - 4 - 10 = 65522 bytes
  // free.
  void* c = allocSub(&b, 20);
  void* second = b.blocks;
  ASSERT_NE(a, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(*static_cast<void**>(second), first);
  EXPECT_EQ(b.next, static_cast<unsigned char*>(second) + 4 + 20);
  size_t frees = failing_malloc::frees();
  dispose(&b);
  EXPECT_EQ(failing_malloc::frees(), frees + 2);
  EXPECT_EQ(b.blocks, nullptr);
  // Disposing of an emptied allocator again must free nothing.
  dispose(&b);
  EXPECT_EQ(failing_malloc::frees(), frees + 2);
}

TEST_F(UtilitiesTest, BumpBlockRefusedLeavesTheAllocatorUnchanged) {
  Brute b{};
  ASSERT_EQ(bruteNew(&b), 1u);
  Brute before = b;
  failing_malloc::refuse(65536);
  EXPECT_EQ(bruteNew(&b), 0u);
  // The refusal is armed anew, so that allocSub meets a failed block request of its own.
  failing_malloc::refuse(65536);
  EXPECT_EQ(allocSub(&b, 8), nullptr);
  EXPECT_EQ(b.next, before.next);
  EXPECT_EQ(b.limit, before.limit);
  EXPECT_EQ(b.blocks, before.blocks);
  dispose(&b);
}

TEST_F(UtilitiesTest, ZallocReturnsZeroedMemory) {
  auto zalloc = host.symbolAs<void*(uint32_t)>("BraxZalloc_");
  // Leave a dirty block of the same size behind for the allocator to hand out again.
  void* dirty = std::malloc(4000);
  std::memset(dirty, 0xa5, 4000);
  std::free(dirty);
  auto* p = static_cast<unsigned char*>(zalloc(4000));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 4000; ++i) ASSERT_EQ(p[i], 0) << i;
  std::free(p);
  failing_malloc::refuse(4000);
  EXPECT_EQ(zalloc(4000), nullptr);
}

TEST_F(UtilitiesTest, ReallocfFreesTheOldBlockWhenItCannotGrow) {
  auto reallocf = host.symbolAs<void*(void*, uint32_t)>("BraxReallocf_");
  void* block = std::malloc(16);
  block = reallocf(block, 32);
  ASSERT_NE(block, nullptr);
  size_t frees = failing_malloc::frees();
  // After this refusal the old block is already gone, so the test must not free it; the count
  // below shows one free.
  failing_malloc::refuse(1u << 20);
  EXPECT_EQ(reallocf(block, 1u << 20), nullptr);
  EXPECT_EQ(failing_malloc::frees(), frees + 1);
}

// Null here does not mean the block survived: a caller that freed it again would free it twice.
TEST_F(UtilitiesTest, ReallocfToZeroFreesOnceAndAnswersNull) {
  auto reallocf = host.symbolAs<void*(void*, uint32_t)>("BraxReallocf_");
  void* block = std::malloc(16);
  size_t frees = failing_malloc::frees();
  EXPECT_EQ(reallocf(block, 0), nullptr);
  EXPECT_EQ(failing_malloc::frees(), frees + 1);
}

TEST_F(UtilitiesTest, LeakCheckGuardDoesNothingButZeroItsWord) {
  auto construct = host.symbolAs<void(void*)>("_ZN13BraxLeakCheckC1Ev");
  auto check = host.symbolAs<void(void*)>("_ZN13BraxLeakCheck5CheckEv");
  auto destruct = host.symbolAs<void(void*)>("_ZN13BraxLeakCheckD1Ev");
  // Both words start nonzero: the first shows that the constructor clears it, the second that
  // nothing is written past four bytes.
  uint32_t guard[2] = {0xdeadbeef, 0xfeedface};
  construct(guard);
  EXPECT_EQ(guard[0], 0u);
  check(guard);
  destruct(guard);
  EXPECT_EQ(guard[0], 0u);
  EXPECT_EQ(guard[1], 0xfeedfaceu);
}

using UtilitiesDeathTest = UtilitiesTest;

TEST_F(UtilitiesDeathTest, OutOfRamCrashExitsWithStatus255) {
  auto crash = host.symbolAs<void()>("OutOfRAMCrash");
  // The crash runs in a child process, so the test binary survives it; the empty pattern accepts
  // whatever is printed.
  EXPECT_EXIT(crash(), ::testing::ExitedWithCode(255), "");
}

}  // namespace
