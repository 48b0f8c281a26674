// The native half of the Python package: the model-file layer and `fluvix run`, called in process.
// Everything else (tables, helpers, the report) is Python over what these return.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cli/run_command.h"
#include "libfluvix/modelfile/model_file.h"

namespace py = pybind11;
namespace fm = Kwe::Fluvix::FluvixModel;
namespace cli = Kwe::Fluvix::Cli;

namespace {

std::vector<std::string> ErrorTexts(const std::vector<fm::ModelFileError>& errors) {
  std::vector<std::string> out;
  out.reserve(errors.size());
  for (const auto& e : errors) out.push_back(e.ToString());
  return out;
}

// Reads the text as a model file would be read: the errors, each as "FILE:POINTER: message".
fm::ModelLoadOptions Options(bool allowOutsidePaths) {
  fm::ModelLoadOptions o;
  o.allowOutsidePaths = allowOutsidePaths;
  return o;
}

std::vector<std::string> CheckText(const std::string& text, const std::string& fileName, const std::string& baseDir,
                                   bool allowOutsidePaths) {
  const fm::ModelFileResult r = fm::LoadModelString(text, fileName, baseDir, Options(allowOutsidePaths));
  return ErrorTexts(r.errors);
}

// The same for a file on disk, with the loader's own words for a missing or unreadable file.
std::vector<std::string> CheckFile(const std::string& path, bool allowOutsidePaths) {
  return ErrorTexts(fm::LoadModelFile(path, Options(allowOutsidePaths)).errors);
}

// The model as the model-file layer writes it back (every series inline), or its errors.
std::tuple<std::string, std::vector<std::string>> SaveText(const std::string& text, const std::string& fileName,
                                                            const std::string& baseDir, bool allowOutsidePaths) {
  const fm::ModelFileResult r = fm::LoadModelString(text, fileName, baseDir, Options(allowOutsidePaths));
  if (!r.ok()) return {std::string(), ErrorTexts(r.errors)};
  const fm::ModelWriteResult w = fm::SaveModelString(*r.model);
  return {w.text, ErrorTexts(w.errors)};
}

// `fluvix run FILE --out OUT_DIR --quiet [--solver S] [--verify-solves]`: the exit status, the summary and the messages.
std::tuple<int, std::string, std::string> Run(const std::string& file, const std::string& outDir, bool backRouting,
                                              const std::string& solver, bool verifySolves) {
  cli::RunOptions o;
  o.file = file;
  o.outDir = outDir;
  o.backRouting = backRouting;
  o.solver = solver;
  o.verifySolves = verifySolves;
  o.progress = false;
  // Errors only (and, for a rejected network, the builder's reasons): the progress lines are noise here.
  o.quiet = true;
  std::ostringstream out, err;
  int status = 0;
  {
    py::gil_scoped_release unlocked;
    status = cli::RunModel(o, out, err);
  }
  return {status, out.str(), err.str()};
}

}  // namespace

PYBIND11_MODULE(_fluvix, m) {
  m.doc() = "Native part of the fluvix package; use the fluvix package instead.";
  m.def("check_text", &CheckText, py::arg("text"), py::arg("file_name"), py::arg("base_dir"),
        py::arg("allow_outside_paths"));
  m.def("check_file", &CheckFile, py::arg("path"), py::arg("allow_outside_paths"));
  m.def("save_text", &SaveText, py::arg("text"), py::arg("file_name"), py::arg("base_dir"),
        py::arg("allow_outside_paths"));
  m.def("run", &Run, py::arg("file"), py::arg("out_dir"), py::arg("back_routing"), py::arg("solver"),
        py::arg("verify_solves"));
  m.attr("RUN_COMPLETED") = cli::kRunCompleted;
  m.attr("RUN_FAILED") = cli::kRunFailed;
  m.attr("RUN_BAD_MODEL") = cli::kRunBadModel;
  m.attr("RUN_INFEASIBLE") = cli::kRunInfeasible;
}
