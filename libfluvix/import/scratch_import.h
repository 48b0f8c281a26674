#pragma once
// Scratch files: the older per-object text files (one file per kind of data, named after the
// object) read into a network that already exists, and the tab-separated lag files of pumping
// ("pform.dat") and infiltration ("iform.dat") returns, read and written.
//
// The files are outside input. A file that exists but cannot be read, a token that is no number,
// a number outside the range the model file allows for the value it fills, or more values than
// the table it fills holds, is reported with the file and the line ("FILE:LINE: message") through
// the model's error event, and the rest of that file is not read. A missing file is no problem:
// an object has the kinds of file it has.

#include <cstdint>
#include <string>
#include <vector>

#include "libfluvix/common/file_names.h"
#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

// Kinds of scratch file, by their number in the extension table.
enum ScratchKind : std::int32_t {
  kScratchInflow = 0,
  kScratchDemand = 1,
  kScratchEvaporation = 2,
  kScratchGeneratingHours = 3,
  kScratchTarget = 4,
  kScratchPriority = 5,
  kScratchLinkMin = 6,
  kScratchLinkMax = 7,
  kScratchLinkCost = 8,
  kScratchPartialFlows = 9,
  kScratchIfl = 10,
  kScratchPumpLags = 11,
  kScratchInfLags = 12,
  kScratchPumpLocation = 13,
  kScratchInfLocation = 14,
  kScratchCapacityPoints = 15,
  kScratchAreaPoints = 16,
  kScratchElevationPoints = 17,
  kScratchMaxVolume = 18,
  kScratchStartVolume = 19,
  kScratchPumpCapacity = 20,
  kScratchDst = 21,
  kScratchForecast = 22,
};
inline constexpr int kScratchNodeKinds = 23;
inline constexpr int kScratchLinkKinds = 15;
// Positions of a series file.
inline constexpr int kScratchSeriesPositions = 36000;

// The extension of a kind ("inf", ...); null outside the node table.
const char* ScratchExtension(int kind);

// What an import did, for a host that wants more than the events.
struct ScratchProblem {
  std::string file;
  int line = 0;  // 0: the file as a whole
  std::string message;
  bool error = true;  // false: a warning, the data read are sound
  // "FILE:LINE: message" ("FILE: message" without a line; "warning: " before a warning's text).
  std::string ToString() const;
};
struct ScratchFileRead {
  std::string file;
  std::string object;  // the node's or link's name ("" for a lag file)
  bool isLink = false;
  int kind = -1;  // -1 for a lag file
};
struct ScratchRename {
  std::string object;
  std::string fileStem;  // what the object's files are called instead
};
struct ScratchImportLog {
  std::vector<ScratchFileRead> filesRead;
  std::vector<ScratchProblem> problems;
  std::vector<ScratchRename> renamed;
  // Some problem is an error (not only a warning).
  bool HasErrors() const;
};


// Imports every scratch file of the directory part of fileOrDirectory (the text before its last
// '/'; "." when it has none): per node (list order) its inflow or demand series, the reservoir
// series, then kinds 5, 9 to 21; per real link kinds 6, 7, 8; then the pumping lag file
// "pform.dat". Files that two nodes (or two links) would both read are reported and read by
// neither. Returns true.
bool ImportADA(Model* mi, const std::string& fileOrDirectory, ScratchImportLog* log = nullptr);
// Single files are not imported: reports "bad file: NAME" (no '.', returns true) or
// "don't know this file type: NAME" (returns false).
bool ImportADAFile(Model* mi, const std::string& file);
// One node file: fileName with its extension replaced by the kind's. True also when the file does
// not exist; false only for a kind outside the table.
bool ReadScratchFile(Model* mi, const std::string& fileName, Node* n, std::int32_t type,
                     ScratchImportLog* log = nullptr);
// One link file of kind 6, 7 or 8: fileName + "." + the kind's extension.
bool ReadScratchFileLink(Model* mi, const std::string& fileName, Link* l, std::int32_t type,
                         ScratchImportLog* log = nullptr);
// A lag file into the pumpLagi (IsPump) or infLagi chains. False on a format error (printed on
// standard output as well), true otherwise, also when the file does not exist.
bool ReadGWScratch(Model* mi, const std::string& fileName, bool IsPump, ScratchImportLog* log = nullptr);
bool ReadInfilScratch(Model* mi, const std::string& path, ScratchImportLog* log = nullptr);
bool ReadPumpScratch(Model* mi, const std::string& path, ScratchImportLog* log = nullptr);
// Writes the lag records of the real nodes that have a location: pumping for type 0, else
// infiltration. False when the file cannot be created or a name cannot be written in the format
// (it holds a tab or a line end).
bool WriteGWScratchFile(Model* mi, const std::string& fileName, std::int32_t type);

// The lag file's tokenizer: the field at *datapos, ended at the next tab (which is overwritten
// and stepped over); null when the text is empty.
char* GetNextData(char** datapos);
// Removes the last character of a string (nothing for an empty one).
void chop(char* strng);

}  // namespace Kwe::Fluvix::FluvixModel
