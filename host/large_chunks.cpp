// LargeChunks (large_chunks.h).
#include "host/large_chunks.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace host {
namespace {

// madvise's MADV_POPULATE_WRITE (Linux 5.14 on): faults the whole chunk in at once, which
// costs the kernel much less than a fault at each first touch of a page. An older kernel
// refuses it, and the pages come as they are touched.
constexpr int kPopulateWrite = 23;

// A chunk aligned to its own size: twice its size is mapped and the ends beyond the
// aligned middle are unmapped again.
void* mapAligned_(size_t size) {
  void* wide = mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (wide == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<uintptr_t>(wide);
  uintptr_t aligned = (start + size - 1) & ~(uintptr_t{size} - 1);
  if (aligned > start) munmap(wide, aligned - start);
  if (uintptr_t end = start + 2 * size; end > aligned + size)
    munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
  void* chunk = reinterpret_cast<void*>(aligned);
  madvise(chunk, size, kPopulateWrite);
  return chunk;
}

}  // namespace

LargeChunks::~LargeChunks() {
  for (void* chunk : chunks_) munmap(chunk, kChunk);
}

void* LargeChunks::take(size_t size) {
  size = (size + 15) & ~size_t{15};
  if (size > kChunk) throw std::bad_alloc();
  if (left_ < size) {
    chunks_.reserve(chunks_.size() + 1);
    void* chunk = mapAligned_(kChunk);
    if (chunk == nullptr) throw std::bad_alloc();
    chunks_.push_back(chunk);
    next_ = static_cast<char*>(chunk);
    left_ = kChunk;
  }
  void* p = next_;
  next_ += size;
  left_ -= size;
  return p;
}

}  // namespace host
