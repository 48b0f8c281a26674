#pragma once
// The model file: a basin described in JSON (docs/model-format.md), read into a Model with full
// validation, and written back from any Model. Loading either hands on a complete model or lists
// every problem found; a model is never handed on from a file with errors.

#include <memory>
#include <string>
#include <vector>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

// The format version this library reads and writes ("formatVersion" in the file).
inline constexpr int kModelFormatVersion = 1;

// One problem in a model file. `pointer` is the JSON pointer of the offending value ("" for the
// whole document); `line`/`column` are set (1-based) only for syntax errors, which have no pointer.
struct ModelFileError {
  std::string file;
  std::string pointer;
  std::string message;
  int line = 0;
  int column = 0;

  // "FILE:/nodes/3/idstrmx/0: message", or "FILE:LINE:COLUMN: message" for syntax errors.
  std::string ToString() const;
};

// A series read from a CSV file, for messages about its rows.
struct CsvSeriesSource {
  std::string pointer;              // of the series in the model file ("/nodes/0/adaInflowsM")
  std::string file;                 // as the model file names it
  std::vector<std::size_t> lines;   // the file line of each row of the series
  const TimeSeries* series = nullptr;  // in ModelFileResult::model
};

struct ModelFileResult {
  std::unique_ptr<Model> model;  // null whenever errors is non-empty
  std::vector<ModelFileError> errors;
  // The CSV series files the model reads, as opened (relative paths joined to the base folder),
  // each once.
  std::vector<std::string> inputFiles;
  // The end of the data as the file gives it; the time manager raises its own dataEndDate to
  // endingDate when the run goes on past the data.
  Date dataEndDate;
  // Every series read from a CSV file, in the order they were read.
  std::vector<CsvSeriesSource> csvSeries;
  // A model was built and nothing was wrong.
  bool ok() const { return model != nullptr && errors.empty(); }
};

struct ModelLoadOptions {
  // CSV paths are relative to the model's folder and may not leave it ("../", absolute paths)
  // unless this is set.
  bool allowOutsidePaths = false;
};

// Reads and validates a model file; CSV series files are found relative to its folder.
// Model::fname is set to `path`. The file's output switches go to the model's own
// (Model::controlinfo). Only regular files are read (not devices or
// pipes). Never throws for bad input.
ModelFileResult LoadModelFile(const std::string& path, const ModelLoadOptions& options = {});

// The same from text in memory: `fileName` names the source in errors and becomes Model::fname;
// `baseDir` is where relative CSV paths start ("" = the current directory).
ModelFileResult LoadModelString(const std::string& text, const std::string& fileName = "<string>",
                                const std::string& baseDir = "", const ModelLoadOptions& options = {});

// Writes the model with every series inline, and its output switches. Fields at
// their defaults are left out. A model that cannot be written faithfully (unnamed or duplicate
// names, a reference to an object outside the model, a reservoir ring that is not a mother with
// her children, a value that is not a finite number) gives errors and no text; so does a model
// whose file would not load back (the text is read again before it is handed on), so a saved file
// always loads. The errors' pointers are locations in the file that would have been written.
struct ModelWriteResult {
  std::string text;
  std::vector<ModelFileError> errors;
  // The text was written and nothing was wrong.
  bool ok() const { return errors.empty(); }
};
// The model's file text, or the errors that keep it from being written (see above).
ModelWriteResult SaveModelString(const Model& model);
// As SaveModelString, then writes the text to path (an error when the file cannot be written).
std::vector<ModelFileError> SaveModelFile(const Model& model, const std::string& path);

}  // namespace Kwe::Fluvix::FluvixModel
