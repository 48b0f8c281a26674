#pragma once
// A small network for the scratch-file tests: a creek into a lake that serves a town, whose
// return goes to a sink; and helpers to read what a series holds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libfluvix/import/scratch_import.h"
#include "tests/modelfile/temp_dir.h"
#include "tests/support/model_fixture.h"

namespace Kwe::Fluvix::FluvixModel::Testing {

class ScratchBasin : public CapturedModel {
 public:
  explicit ScratchBasin(int accuracy = 0) {
    model.accuracy = accuracy;
    creek = AddNode("Creek", NodeTypes::NonStorage);
    lake = AddNode("Lake", NodeTypes::Reservoir);
    town = AddNode("Town", NodeTypes::Demand);
    end = AddNode("End", NodeTypes::Sink);
    lake->m->apoints = {0, 0, 0};
    lake->m->cpoints = {0, 0, 0};
    lake->m->epoints = {0, 0, 0};
    creekLake = AddLink("Creek-Lake", creek, lake);
    lakeTown = AddLink("Lake-Town", lake, town);
    townEnd = AddLink("Town-End", town, end);
  }
  Node *creek, *lake, *town, *end;
  Link *creekLake, *lakeTown, *townEnd;
};

inline std::vector<std::int32_t> IntRows(const TimeSeries& ts) {
  std::vector<std::int32_t> v;
  for (int r = 0; r < ts.getSize(); ++r) v.push_back(ts.getDataL(r));
  return v;
}
inline std::vector<float> FloatRows(const TimeSeries& ts, int count) {
  std::vector<float> v;
  for (int r = 0; r < count && r < ts.getSize(); ++r) v.push_back(ts.getDataF(r));
  return v;
}
inline std::string ProblemsText(const ScratchImportLog& log) {
  std::string s;
  for (const auto& p : log.problems) s += p.ToString() + "\n";
  return s;
}

}  // namespace Kwe::Fluvix::FluvixModel::Testing
