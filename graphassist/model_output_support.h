#pragma once
// Tabular output of each solved step's results, written as comma-separated files.

#include <cstdint>
#include <string>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::GraphAssist {

namespace fm = Kwe::Fluvix::FluvixModel;

class ModelOutputSupport {
 public:
  // backRouting: this object stores the look-ahead solves of the back-routing network.
  ModelOutputSupport(fm::Model* model, bool backRouting);
  ~ModelOutputSupport();

  // After every solved step: record the step's link and node results of m.
  void AddLinksOutput(fm::Model* m);
  void AddNodesOutput(fm::Model* m);
  // Empties the held steps (the back-routing store, after each look-ahead pass).
  void ClearOutputTables();
  // Writes the held steps to the output files and empties the tables.
  void FlushOutputToCSV(fm::Model* m, bool final);
  // kind 0: the flow of link linkNumber in the held step of model step timeStepIndex.
  std::int64_t LinkOutputQuery(int kind, std::int32_t linkNumber, std::int32_t timeStepIndex) const;

  // The model file name without directory and extension.
  static std::string BaseNameString(const std::string& path);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace Kwe::Fluvix::GraphAssist
