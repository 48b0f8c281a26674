#pragma once
// A fixed-length array that reads as all zeros until it is first written. Every link carries
// 1 200 lag factors and 1 200 entries of flow history, which only routing links ever use: holding
// them lazily keeps a 50 000-node basin from spending most of its memory on zeros.
// Reads through a const reference never allocate; non-const access (operator[], begin) does.

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>

namespace Kwe::Fluvix::FluvixModel {

template <class T, std::size_t N>
class LazyZeroArray {
 public:
  LazyZeroArray() = default;
  LazyZeroArray(const LazyZeroArray& o) { *this = o; }
  LazyZeroArray& operator=(const LazyZeroArray& o) {
    if (this == &o) return *this;
    if (!o.data_) data_.reset();
    else std::copy(o.data_.get(), o.data_.get() + N, Data());
    return *this;
  }
  LazyZeroArray(LazyZeroArray&&) noexcept = default;
  LazyZeroArray& operator=(LazyZeroArray&&) noexcept = default;

  // Always N entries, whether or not storage exists.
  static constexpr std::size_t size() { return N; }
  // True once storage exists (some entry may have been written).
  bool allocated() const { return data_ != nullptr; }

  // Entry i (unchecked): reading a never-written array gives 0; writing allocates it.
  T operator[](std::size_t i) const { return data_ ? data_[i] : T{}; }
  T& operator[](std::size_t i) { return Data()[i]; }

  // Iteration over all N entries; the non-const forms allocate.
  const T* begin() const { return data_ ? data_.get() : Zeros(); }
  const T* end() const { return begin() + N; }
  T* begin() { return Data(); }
  T* end() { return Data() + N; }

  bool operator==(const LazyZeroArray& o) const {
    const LazyZeroArray& a = *this;
    return std::equal(a.begin(), a.end(), o.begin());
  }

 private:
  // The entries, allocated (zero) on first use.
  T* Data() {
    if (!data_) data_ = std::make_unique<T[]>(N);  // value-initialised: zeros
    return data_.get();
  }
  // N zeros shared by every array of this type, for reads before allocation.
  static const T* Zeros() {
    static const std::array<T, N> zeros{};
    return zeros.data();
  }
  std::unique_ptr<T[]> data_;
};

}  // namespace Kwe::Fluvix::FluvixModel
