#pragma once
// Tabular output of each solved step's results, written as comma-separated files beside the model
// file (NAME_nodes.csv, NAME_links.csv, NAME_ties.csv; layout in docs/outputs.md).
//
// Recording a step copies the values of the output nodes and links into preallocated rows; all
// formatting happens when the tables are flushed. A run writes into files of its own beside the
// final names (NAME_nodes.csv.XXXXXX.partial); the final flush of a run that recorded every step
// renames them to the final names, replacing an earlier run's tables only then. A run that ends
// short of its last step (an infeasible stop) or without a final flush leaves them as
// NAME_nodes.csv.partial, so an interrupted run never leaves a file that looks complete.

#include <cstdint>
#include <memory>
#include <string>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::GraphAssist {

namespace fm = Kwe::Fluvix::FluvixModel;

// Reported (followed by the file name and the reason) when an output file cannot be written or
// renamed; the run goes on, and the file is left under its .partial name.
inline constexpr const char* kCouldNotWrite = "Couldn't write the output file ";
inline constexpr const char* kCouldNotRename = "Couldn't rename the output file ";

// Creates, exclusively, a file beside finalName that no other run uses (finalName.XXXXXX.partial)
// and returns its name; "" with `reason` set when it cannot be created.
std::string CreateUniqueOutputFile(const std::string& finalName, std::string& reason);

class ModelOutputSupport {
 public:
  // backRouting: this object stores the look-ahead solves of the back-routing network; it then
  // also keeps the flow of every link of each held step for LinkOutputQuery.
  ModelOutputSupport(fm::Model* model, bool backRouting);
  ~ModelOutputSupport();
  ModelOutputSupport(const ModelOutputSupport&) = delete;
  ModelOutputSupport& operator=(const ModelOutputSupport&) = delete;

  // After every solved step: record the step's link and node results of m (the step is
  // m->mInfo->CurrentModelTimeStepIndex, the output-buffer position m->mInfo->MonthIndex).
  void AddLinksOutput(fm::Model* m);
  void AddNodesOutput(fm::Model* m);
  // Empties the held steps without writing them (the back-routing store, after each look-ahead pass).
  void ClearOutputTables();
  // Writes the held steps to the output files and empties the tables. The first flush of a run
  // creates the files with their header row. final ends them: when the last step of m's time axis
  // was recorded and both files were written, they take their complete names together; else both
  // become NAME.partial. A file that cannot be written is reported through the model's error event.
  void FlushOutputToCSV(fm::Model* m, bool final);
  // For a run that ended without its final flush (the engine failed): what was written is left as
  // NAME.partial. Nothing happens when no file is open; the destructor does the same.
  void AbandonOutput();
  // kind 0: the flow the solve put on link linkNumber in the held step of model step timeStepIndex.
  // Fails (FluvixException) for another kind, a step that is not held or a link that was not recorded.
  std::int64_t LinkOutputQuery(int kind, std::int32_t linkNumber, std::int32_t timeStepIndex) const;

  // Number of held steps (link tables), i.e. steps recorded since the last flush or clear.
  int HeldSteps() const;

  // The model file name without directory and extension.
  static std::string BaseNameString(const std::string& path);
  // Complete names of the two output files of a model: beside Model::fname, named from its base name.
  static std::string NodesFileName(const fm::Model& m);
  static std::string LinksFileName(const fm::Model& m);
  // The tie check's table (NAME_ties.csv), written with the other two when the model's tieCheck
  // is on: a row per step and group of objects the priorities left open.
  static std::string TiesFileName(const fm::Model& m);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace Kwe::Fluvix::GraphAssist
