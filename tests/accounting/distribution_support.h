#pragma once
// Distribution lists written head first, the reports they raise, and the console lines they print.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/accounting/constraint.h"
#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel::Testing {

struct Rec {
  std::int32_t extra;  // weight or priority
  std::int32_t lo;
  std::int32_t hi;
  float bias = 0;
};

// A list built through the pool. recs are given in list order (head first), so they are pushed
// in reverse; every record goes back to the pool when the list is dropped.
class DistList {
 public:
  explicit DistList(const std::vector<Rec>& recs) {
    for (auto it = recs.rbegin(); it != recs.rend(); ++it) {
      fake_alloc_diststr(head, it->extra, it->lo, it->hi);
      head->biasFrac = it->bias;
      head->referencePtr = nullptr;
      head->referencePtrN = nullptr;
    }
  }
  ~DistList() {
    while (head) fake_free_diststr(head);
  }
  DistList(const DistList&) = delete;
  DistList& operator=(const DistList&) = delete;

  diststr* At(int i) const {
    diststr* d = head;
    while (i-- > 0) d = d->next;
    return d;
  }
  std::vector<int> Whole() const {
    std::vector<int> out;
    for (diststr* d = head; d; d = d->next) out.push_back(d->returnValWhole);
    return out;
  }
  std::vector<float> Frac() const {
    std::vector<float> out;
    for (diststr* d = head; d; d = d->next) out.push_back(d->returnValFrac);
    return out;
  }

  diststr* head = nullptr;
};

// Owns the reference model for the test, so that reports are seen.
class Reports {
 public:
  Reports() {
    if (!Model::RefModel()) owned_ = std::make_unique<Model>();
    Model::RefModel()->OnFluvixError.Add([this](const std::string& s) { errors.push_back(s); });
  }
  ~Reports() { Model::RefModel()->OnFluvixError.Clear(); }
  std::vector<std::string> errors;

 private:
  std::unique_ptr<Model> owned_;
};

}  // namespace Kwe::Fluvix::FluvixModel::Testing
