#pragma once
// Row-major two-dimensional run array: one row per time step, one column per hydrologic state.
// A default-constructed array is 0 x 0, which readers treat as "absent".

#include <cstddef>
#include <vector>

namespace Kwe::Fluvix::FluvixModel {

template <class T>
class Array2D {
 public:
  Array2D() = default;
  Array2D(int rows, int cols, T fill = T{}) { Resize(rows, cols, fill); }

  // rows x cols cells, every one fill (negative sizes read as 0); earlier contents are dropped.
  void Resize(int rows, int cols, T fill = T{}) {
    rows_ = rows < 0 ? 0 : rows;
    cols_ = cols < 0 ? 0 : cols;
    data_.assign(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_), fill);
  }
  // 0 x 0, its memory released.
  void Clear() {
    rows_ = cols_ = 0;
    data_.clear();
    data_.shrink_to_fit();
  }

  // Its size, and whether it has no cell.
  int Rows() const { return rows_; }
  int Cols() const { return cols_; }
  bool empty() const { return data_.empty(); }

  // Cell (r, c), row-major; unchecked. Row(r) points at the first cell of row r.
  T& operator()(int r, int c) { return data_[static_cast<std::size_t>(r) * cols_ + c]; }
  const T& operator()(int r, int c) const { return data_[static_cast<std::size_t>(r) * cols_ + c]; }
  T* Row(int r) { return data_.data() + static_cast<std::size_t>(r) * cols_; }
  const T* Row(int r) const { return data_.data() + static_cast<std::size_t>(r) * cols_; }

  // The cells, row after row.
  std::vector<T>& Data() { return data_; }
  const std::vector<T>& Data() const { return data_; }

  bool operator==(const Array2D&) const = default;

 private:
  int rows_ = 0;
  int cols_ = 0;
  std::vector<T> data_;
};

}  // namespace Kwe::Fluvix::FluvixModel
