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
};

void* RecordPool::Allocate(std::size_t n) {
#ifdef FLUVIX_POOL_OFF
  return ::operator new(n);
#else
  if (n != size_) return ::operator new(n);  // a derived class: not this pool's records
  const std::size_t first = (sizeof(Block) + align_ - 1) / align_ * align_;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!current_ || current_->used + size_ > kBlockBytes) {
    // A small model stays in its first block, of ordinary pages that are touched as used.
    void* raw = NewBlock(current_ != nullptr);
    // The block given up stays until its last record goes; an empty one goes now.
    if (current_ && current_->live == 0) FreeBlock(current_);
    current_ = new (raw) Block{this, 0, first};
  }
  void* p = reinterpret_cast<char*>(current_) + current_->used;
  current_->used += size_;
  ++current_->live;
  return p;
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
  const std::lock_guard<std::mutex> lock(pool.mutex_);
  if (--block->live != 0) return;
  if (block == pool.current_) {
    block->used = (sizeof(Block) + pool.align_ - 1) / pool.align_ * pool.align_;  // empty: start it over
    return;
  }
  FreeBlock(block);
#endif
}

}  // namespace Kwe::Fluvix
