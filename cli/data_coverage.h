#pragma once
// Series that a run reads past their data. The lookup rule gives a series over several years
// (VariesByYear) its last row's values for every later date; that is the rule, but a user whose
// data stop before the run does should hear of it. A one-row series holds for all dates and a
// repeating one-year pattern wraps round each year by design; neither is listed.
//
// The last row of a series over several years covers up to the date its next row would have
// had (the spacing of its last two rows), and never past the end of the data the file gives.

#include <string>
#include <vector>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::Cli {

struct SeriesPastItsData {
  std::string owner;    // "node 'A'" or "link 'L'"
  std::string field;    // "adaInflowsM"
  std::string pointer;  // of the series in the model file: "/nodes/0/adaInflowsM"
  FluvixModel::Date lastRow;
  int steps = 0;  // run steps that read past the last row
  FluvixModel::Date firstStep;
  bool beforeTheRun = false;  // the data end before the run's first step

  // "node 'A' adaInflowsM: the run reads past its data (last row 1991-12-01): 12 steps from 1992-01-01 take that row's values",
  // or, when the data end before the run begins, "node 'A' adaInflowsM: the series ends before the run begins (last
  // row 1979-12-01): all 12 steps from 1980-01-01 take that row's values"
  std::string ToString() const;
};

// Where a node or link of a model as read from its file is in that file: nodes and links are
// numbered in file order from 1.
std::string NodePointer(const FluvixModel::Node& n);
std::string LinkPointer(const FluvixModel::Link& l);

// In node then link order; `dataEnd` is the end of the data as the model file gives it.
std::vector<SeriesPastItsData> SeriesReadPastTheirData(const FluvixModel::Model& m, FluvixModel::Date dataEnd);

}  // namespace Kwe::Fluvix::Cli
