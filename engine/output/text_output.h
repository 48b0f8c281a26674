#pragma once
// The six fixed-format text files (NAME.OUT, .ACC, .DEM, .GW, .FLO, .RES): one row per object and
// step, written one output year at a time, and the small text helpers the dumps share.
//
// The files are process-wide, like the solver blocks: one run at a time. A run writes into files
// of its own beside the final names (NAME.OUT.XXXXXX.partial); outputFree gives them their final
// names only when the rows of the last model step were written and no write failed, replacing an
// earlier run's files in that one step. Any other end leaves them as NAME.OUT.partial, so a run
// that stopped early never leaves files that look complete.

#include <cstdint>
#include <string>
#include <vector>

#include "libfluvix/model/model.h"
#include "libfluvix/time/time_manager.h"

namespace Kwe::Fluvix::FluvixModel {

inline constexpr const char* kCouldNotOpenOutput = "Couldn't open the output file";
inline constexpr const char* kOutputDisabled = "This output file has been disabled using the output control feature.";
inline constexpr const char* kOutputCurrentYear = "Output the results of current ";
inline constexpr const char* kBasicTitle = "BASIC TITLE";

// Period words: which 0 year noun, 1 year adjective, 2 step noun, 3 step adjective, 4 step
// abbreviation; per_num the step kind (Model::timeStep), clamped to 0..4.
std::string GetPeriod(int which, int per_num);
std::string GetPeriod(int which, FluvixRunTimeStep timeStep);
// Steps per output year: 7 for daily steps, 12 otherwise.
int StepsPerOutputYear(FluvixRunTimeStep timeStep);

// Cuts the extension of the last path component (a '.' among its last 8 characters) and, when ext
// is given, appends "." and ext. The search never crosses a folder separator, so the name stays
// in its folder.
void SetFileExtension(std::string& file, const char* ext);
// Removes one trailing newline.
void chop(std::string& s);

// Final names of the six files for a model file name, in the order OUT, ACC, DEM, GW, FLO, RES.
std::vector<std::string> TextOutputFileNames(const std::string& path);

// Opens the six files for a run of mi (path: the model's file name) and writes their headers;
// false, with the files closed, when one cannot be created.
bool outputInit(Model* mi, const std::string& path);
// Closes every open file: under the final names after a complete run, else as NAME.EXT.partial.
void outputFree();
void WriteHeaders(Model* mi);

// One output year: year is its 1-based number, fDate the date of its first step.
void writeOUT2year(Model* mi, std::int32_t year, Date fDate, const std::vector<std::int32_t>& hydstateindex);
void writeACC2year(Model* mi, std::int32_t year, Date fDate);
void writeDEM2year(Model* mi, std::int32_t year, Date fDate);
void writeGW2year(Model* mi, std::int32_t year, Date fDate);
void writeLNK2year(Model* mi, std::int32_t year, Date fDate);
void writeRES2year(Model* mi, std::int32_t year, Date fDate);

// One value column: ", 123", or ", 1.23" when the model holds hundredths (accuracy > 0).
void long2doutput(std::string& out, const Model* mi, std::int64_t value);

}  // namespace Kwe::Fluvix::FluvixModel
