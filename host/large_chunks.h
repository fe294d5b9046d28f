// Zeroed memory in large chunks for a tool's object arena and records: each chunk is 2 MiB,
// aligned to 2 MiB and offered to the kernel for a transparent huge page, so a program that
// makes millions of objects takes one page fault per 2 MiB of them instead of one per 4 KiB.
// Where the kernel gives no huge pages the chunk is ordinary anonymous memory, faulted a page
// at a time as before. Chunks are only ever given back all at once, when the owner goes.
#pragma once

#include <cstddef>
#include <vector>

namespace host {

class LargeChunks {
 public:
  static constexpr size_t kChunk = size_t{2} << 20;

  LargeChunks() = default;
  LargeChunks(const LargeChunks&) = delete;
  LargeChunks& operator=(const LargeChunks&) = delete;
  ~LargeChunks();

  // size zeroed bytes (at most kChunk), aligned to 16; throws std::bad_alloc when the
  // system has no memory.
  void* take(size_t size);

 private:
  std::vector<void*> chunks_;
  char* next_ = nullptr;  // the unused rest of the newest chunk
  size_t left_ = 0;
};

}  // namespace host
