#include "libfluvix/common/record_pool.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#define FLUVIX_POOL_MMAP 1
#endif

#if defined(__SANITIZE_ADDRESS__)
#define FLUVIX_POOL_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define FLUVIX_POOL_OFF 1
#endif
#endif

namespace Kwe::Fluvix {

#ifndef FLUVIX_POOL_OFF
namespace {
// Blocks are aligned to their size, so a record finds its block by masking its address. The size
// of a huge page: from a pool's second block on, a block asks for one, so that a pass over
// records of a large network does not miss the address translation cache on every record.
constexpr std::size_t kBlockBytes = std::size_t{1} << 21;

void* NewBlock(bool huge) {
#ifdef FLUVIX_POOL_MMAP
  // Twice the size mapped, then the ends trimmed, leaves one block aligned to its size.
  void* raw = ::mmap(nullptr, 2 * kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kBlockBytes - 1) & ~(kBlockBytes - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  if (const std::size_t tail = start + 2 * kBlockBytes - (aligned + kBlockBytes))
    ::munmap(reinterpret_cast<void*>(aligned + kBlockBytes), tail);
#ifdef MADV_HUGEPAGE
  if (huge) ::madvise(reinterpret_cast<void*>(aligned), kBlockBytes, MADV_HUGEPAGE);
#else
  (void)huge;
#endif
  return reinterpret_cast<void*>(aligned);
#else
  (void)huge;
  void* raw = std::aligned_alloc(kBlockBytes, kBlockBytes);
  if (!raw) throw std::bad_alloc();
  return raw;
#endif
}

void FreeBlock(void* block) {
#ifdef FLUVIX_POOL_MMAP
  ::munmap(block, kBlockBytes);
#else
  std::free(block);
#endif
}
}  // namespace
#endif

struct RecordPool::Block {
  RecordPool* owner = nullptr;  // the pool that made it, whichever instance frees its records
  std::size_t live = 0;         // records allocated and not yet freed
  std::size_t used = 0;         // bytes handed out, from the block's start
  bool filling = false;         // a thread allocates from it
};

#ifndef FLUVIX_POOL_OFF
// The block each pool fills on this thread. At the thread's end they are given up: each goes
// back to the system now if empty, else with its last record.
struct ThreadBlocks {
  static constexpr int kPools = 16;
  RecordPool::Block* filling[kPools] = {};
  ThreadBlocks() = default;
  ThreadBlocks(const ThreadBlocks&) = delete;
  ThreadBlocks& operator=(const ThreadBlocks&) = delete;
  ~ThreadBlocks() {
    for (RecordPool::Block* b : filling)
      if (b) GiveUp(b);
  }
  // The slot of pool p's block on this thread.
  RecordPool::Block*& Of(RecordPool* p) {
    int free = -1;
    for (int k = 0; k < kPools; ++k) {
      if (filling[k] && filling[k]->owner == p) return filling[k];
      if (!filling[k] && free < 0) free = k;
    }
    if (free < 0) throw std::bad_alloc();  // more kinds of pooled records than slots
    return filling[free];
  }
  static void GiveUp(RecordPool::Block* b) {
    bool empty = false;
    {
      const std::lock_guard<std::mutex> lock(b->owner->mutex_);
      b->filling = false;
      empty = b->live == 0;
    }
    if (empty) FreeBlock(b);
  }
};

namespace {
thread_local ThreadBlocks tBlocks;
}  // namespace
#endif

void* RecordPool::Allocate(std::size_t n) {
#ifdef FLUVIX_POOL_OFF
  return ::operator new(n);
#else
  if (n != size_) return ::operator new(n);  // a derived class: not this pool's records
  const std::size_t first = (sizeof(Block) + align_ - 1) / align_ * align_;
  Block*& current = tBlocks.Of(this);
  if (current) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (current->live == 0) current->used = first;  // emptied: start it over
    if (current->used + size_ <= kBlockBytes) {
      void* p = reinterpret_cast<char*>(current) + current->used;
      current->used += size_;
      ++current->live;
      return p;
    }
  }
  // A small model stays in its first block, of ordinary pages that are touched as used.
  void* raw = NewBlock(current != nullptr);
  // The block given up stays until its last record goes; an empty one goes now.
  if (current) ThreadBlocks::GiveUp(current);
  current = new (raw) Block{this, 1, first + size_, true};
  return reinterpret_cast<char*>(current) + first;
#endif
}

void RecordPool::Free(void* p, std::size_t n) noexcept {
  if (!p) return;
#ifdef FLUVIX_POOL_OFF
  (void)n;
  ::operator delete(p);  // unsized: clang gives the sized form only with -fsized-deallocation
#else
  if (n != size_) {
    ::operator delete(p);
    return;
  }
  auto* block = reinterpret_cast<Block*>(reinterpret_cast<std::uintptr_t>(p) & ~(kBlockBytes - 1));
  RecordPool& pool = *block->owner;
  {
    const std::lock_guard<std::mutex> lock(pool.mutex_);
    // A block that a thread still fills stays, for its next records.
    if (--block->live != 0 || block->filling) return;
  }
  FreeBlock(block);
#endif
}

}  // namespace Kwe::Fluvix
