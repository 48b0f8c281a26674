// The native half of the Python package: the model-file layer and `fluvix run`, called in process.
// Everything else (tables, helpers, the report) is Python over what these return.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cli/run_command.h"
#include "engine/driver/step_view.h"
#include "libfluvix/common/fluvix_exception.h"
#include "libfluvix/model/model.h"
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

// A host's rules on the running model: `dispatch(event, view)` is called, with the GIL held, at
// each event that has a rule. A rule that raises stops the run; the Python side keeps the error.
class Rules {
 public:
  Rules(py::object dispatch, std::set<std::string> events) : dispatch_(std::move(dispatch)), events_(std::move(events)) {}

  void Attach(fm::Model& m) {
    using At = fm::StepView::At;
    view_ = std::make_unique<fm::StepView>(&m);
    const auto on = [&](fm::Event<>& e, At at) {
      if (events_.count(fm::StepView::Name(at))) e.Add([this, at] { Fire(at); });
    };
    on(m.StepStart, At::StepStart);
    on(m.IterTop, At::IterTop);
    on(m.Converged, At::Converged);
    on(m.PreBalance, At::PreBalance);
    on(m.PostBalance, At::PostBalance);
    on(m.End, At::End);
    // Always: the step's link changes go back on the links before every solve of the step.
    m.IterBottom.Add([this] {
      view_->ApplyLinkChanges();
      if (events_.count("iter_bottom")) Fire(At::IterBottom);
    });
    m.StepEnd.Add([this] {
      if (events_.count("step_end")) Fire(At::StepEnd);
      view_->ForgetLinkChanges();
    });
  }

 private:
  void Fire(fm::StepView::At at) {
    view_->Show(at);
    std::string why;
    {
      py::gil_scoped_acquire held;
      try {
        // The dispatcher keeps a rule's exception, with where it was raised, and answers False.
        const py::object going = dispatch_(fm::StepView::Name(at), py::cast(view_.get(), py::return_value_policy::reference));
        if (!going.is_none() && !going.cast<bool>()) why = "a rule raised an exception";
      } catch (py::error_already_set& e) {
        why = e.what();
      }
    }
    if (!why.empty())
      throw fm::FluvixException(why + " at " + view_->Event() + ", step " + std::to_string(view_->Step()) + " (" +
                                view_->Date() + ")");
  }

  py::object dispatch_;
  std::set<std::string> events_;
  std::unique_ptr<fm::StepView> view_;
};

// `fluvix run FILE --out OUT_DIR --quiet [--solver S] [--verify-solves] [--year Y]`: the exit status, the
// summary and the messages.
std::tuple<int, std::string, std::string> Run(const std::string& file, const std::string& outDir, bool backRouting,
                                              const std::string& solver, bool verifySolves, py::object dispatch,
                                              std::set<std::string> events, bool quiet, bool verbose,
                                              bool allowOutsidePaths, bool tieCheck, bool rulesApplied,
                                              const std::string& year) {
  cli::RunOptions o;
  o.file = file;
  o.outDir = outDir;
  o.backRouting = backRouting;
  o.solver = solver;
  o.verifySolves = verifySolves;
  o.year = year;
  o.progress = false;
  // In a notebook errors only (and, for a rejected network, the builder's reasons): the progress
  // lines are noise there; `fluvix run --rules` shows what `fluvix run` shows.
  o.quiet = quiet;
  o.verbose = verbose;
  o.allowOutsidePaths = allowOutsidePaths;
  o.tieCheck = tieCheck;
  o.rulesApplied = rulesApplied;
  std::unique_ptr<Rules> rules;
  if (!dispatch.is_none()) {
    rules = std::make_unique<Rules>(dispatch, std::move(events));
    o.attach = [&](fm::Model& m) { rules->Attach(m); };
  }
  std::ostringstream out, err;
  int status = 0;
  {
    py::gil_scoped_release unlocked;
    status = cli::RunModel(o, out, err);
  }
  return {status, out.str(), err.str()};
}

// A view's reads and changes raise ValueError with the engine's words.
void BindStepView(py::module_& m) {
  using V = fm::StepView;
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const fm::FluvixException& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    }
  });
  py::class_<V>(m, "StepView")
      .def_property_readonly("event", &V::Event)
      .def_property_readonly("step", &V::Step)
      .def_property_readonly("iteration", &V::Iteration)
      .def_property_readonly("date", &V::Date)
      .def_property_readonly("steps", &V::Steps)
      .def("storage", &V::Storage)
      .def("end_storage", &V::EndStorage)
      .def("target", &V::Target)
      .def("max_volume", &V::MaxVolume)
      .def("demand", &V::Demand)
      .def("delivered", &V::Delivered)
      .def("shortage", &V::Shortage)
      .def("flow", &V::Flow)
      .def("bounds", &V::Bounds)
      .def("set_demand", &V::SetDemand)
      .def("set_target", &V::SetTarget)
      .def("set_capacity", &V::SetCapacity)
      .def("set_minimum", &V::SetMinimum)
      .def("node_names", &V::NodeNames)
      .def("link_names", &V::LinkNames);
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
        py::arg("verify_solves"), py::arg("dispatch") = py::none(), py::arg("events") = std::set<std::string>(),
        py::arg("quiet") = true, py::arg("verbose") = false, py::arg("allow_outside_paths") = false,
        py::arg("tie_check") = true, py::arg("rules_applied") = false,
        py::arg("year") = "");
  BindStepView(m);
  m.attr("RUN_COMPLETED") = cli::kRunCompleted;
  m.attr("RUN_FAILED") = cli::kRunFailed;
  m.attr("RUN_BAD_MODEL") = cli::kRunBadModel;
  m.attr("RUN_INFEASIBLE") = cli::kRunInfeasible;
}
