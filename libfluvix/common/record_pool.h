#pragma once
// Packs the records of one kind that the operating loop walks on every solve (nodes, links, their
// working state, adjacency cells) into large blocks, in the order they are made. The loop's passes
// then read memory in order instead of chasing allocations spread over the heap among names and
// series. Each thread fills blocks of its own, so that models built at once on several threads do
// not interleave their records. A block goes back to the system when the last record in it is
// freed, by whichever thread, and no thread fills it any more.

#include <cstddef>
#include <mutex>

namespace Kwe::Fluvix {

class RecordPool {
 public:
  // A pool of records of this size and alignment; it takes memory from the system only when used.
  constexpr RecordPool(std::size_t size, std::size_t align) : size_(size), align_(align) {}
  RecordPool(const RecordPool&) = delete;
  RecordPool& operator=(const RecordPool&) = delete;

  // A record's memory (n is the record's size), and its return to the pool.
  void* Allocate(std::size_t n);
  void Free(void* p, std::size_t n) noexcept;

  struct Block;

 private:
  friend struct ThreadBlocks;
  // Unused where sanitizers turn the pools off and records come from the system's allocator.
  [[maybe_unused]] std::size_t size_;
  [[maybe_unused]] std::size_t align_;
  std::mutex mutex_;  // guards the counts of every block of this pool
};

}  // namespace Kwe::Fluvix

// Routes a class's new and delete through a pool of its own; sanitizer builds keep the global
// operators, so that use after free and leaks stay visible to them. The pool is defined once, in
// the library, by FLUVIX_RECORD_POOL(T).
#define FLUVIX_POOLED_RECORD(T)                                                                        \
  static void* operator new(std::size_t n) { return Pool().Allocate(n); }                              \
  static void operator delete(void* p, std::size_t n) noexcept { Pool().Free(p, n); }                  \
  static ::Kwe::Fluvix::RecordPool& Pool()

#define FLUVIX_RECORD_POOL(T)                                                                          \
  ::Kwe::Fluvix::RecordPool& T::Pool() {                                                               \
    static constinit ::Kwe::Fluvix::RecordPool pool(sizeof(T), alignof(T));                            \
    return pool;                                                                                       \
  }
