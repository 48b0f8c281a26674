// The native half of the Python package: the model-file layer and `fluvix run`, called in process.
// Everything else (tables, helpers, the report) is Python over what these return.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <pybind11/numpy.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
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
    // Asked once, not at every solve.
    const bool iterBottom = events_.count("iter_bottom") > 0, stepEnd = events_.count("step_end") > 0;
    m.IterBottom.Add([this, iterBottom] {
      view_->ApplyLinkChanges();
      if (iterBottom) Fire(At::IterBottom);
    });
    m.StepEnd.Add([this, stepEnd] {
      if (stepEnd) Fire(At::StepEnd);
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

// ---- Result tables as arrays ---------------------------------------------------------------------
// An ensemble member wants columns of numbers, not a table of text: reading the run's CSV here in
// one pass costs a fraction of what a DataFrame of it costs, and the arrays go to the client as
// they are.

// One field of a row as the output tables write it (RFC 4180: quoted only when it must be).
// Leaves `at` after the field's separator; `end` tells whether the field ended the row.
struct Field {
  std::string_view raw;  // unquoted text, when the field had no quotes
  std::string unquoted;  // the text of a quoted field
  bool quoted = false;
  bool end = false;
  std::string_view Text() const { return quoted ? std::string_view(unquoted) : raw; }
};

bool NextField(std::string_view data, std::size_t& at, Field& f) {
  f.quoted = false;
  f.end = false;
  if (at >= data.size()) return false;
  if (data[at] == '"') {
    f.quoted = true;
    f.unquoted.clear();
    ++at;
    while (true) {
      const std::size_t q = data.find('"', at);
      if (q == std::string_view::npos) throw std::runtime_error("a quoted field is not closed");
      f.unquoted.append(data.substr(at, q - at));
      at = q + 1;
      if (at < data.size() && data[at] == '"') {
        f.unquoted += '"';
        ++at;
        continue;
      }
      break;
    }
  } else {
    const std::size_t start = at;
    while (at < data.size() && data[at] != ',' && data[at] != '\n') ++at;
    f.raw = data.substr(start, at - start);
  }
  if (at >= data.size()) throw std::runtime_error("the last row is cut off (no line break at its end)");
  if (data[at] != ',' && data[at] != '\n') throw std::runtime_error("a quoted field is followed by text");
  f.end = data[at] == '\n';
  ++at;
  return true;
}

double Number(std::string_view s) {
  if (s.empty()) return std::numeric_limits<double>::quiet_NaN();  // the column does not apply
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size())
    throw std::runtime_error("'" + std::string(s) + "' is not a number");
  return v;
}

// The table at `path`: {"dates": the date of each step, "text": {column: the first step's texts}
// for the columns named in `keys` (but date and step), "values": {column: float64 array (steps,
// objects)} for the other columns (only those in `keep`, when given; empty cells are NaN)}. Every
// step must list the same names in the same order.
py::dict ReadTable(const std::string& path, const std::vector<std::string>& keys,
                   const std::optional<std::vector<std::string>>& keep) {
  std::string data;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot read the result table: " + std::strerror(errno));
    in.seekg(0, std::ios::end);
    data.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    if (!in) throw std::runtime_error(path + ": cannot read the result table");
  }
  const std::set<std::string> keySet(keys.begin(), keys.end());
  std::optional<std::set<std::string>> keepSet;
  if (keep) keepSet.emplace(keep->begin(), keep->end());

  enum class Role { Skip, Date, Step, Name, Text, Value };
  std::vector<Role> roles;
  std::vector<std::string> header;
  std::vector<int> slot;  // the column's place among the texts or the values
  std::size_t at = 0;
  std::size_t line = 1;
  std::vector<std::vector<double>> values;
  std::vector<std::vector<std::string>> texts;
  std::vector<std::string> valueNames, textNames, dates, names;
  auto fail = [&](const std::string& why) {
    throw std::runtime_error(path + ": line " + std::to_string(line) + ": " + why);
  };
  try {
    Field f;
    while (NextField(data, at, f)) {
      const std::string name(f.Text());
      header.push_back(name);
      Role role = Role::Value;
      if (name == "date")
        role = Role::Date;
      else if (name == "step")
        role = Role::Step;
      else if (name == "name")
        role = Role::Name;
      else if (keySet.count(name))
        role = Role::Text;
      else if (keepSet && !keepSet->count(name))
        role = Role::Skip;
      roles.push_back(role);
      if (role == Role::Value) {
        slot.push_back(static_cast<int>(values.size()));
        values.emplace_back();
        valueNames.push_back(name);
      } else if (role == Role::Text || role == Role::Name) {
        slot.push_back(static_cast<int>(texts.size()));
        texts.emplace_back();
        textNames.push_back(name);
      } else {
        slot.push_back(-1);
      }
      if (f.end) break;
    }
    if (header.empty()) fail("the table has no header");
    // The rows: a step's rows are together; the first step gives the objects.
    std::size_t perStep = 0, row = 0;
    double firstStep = 0, step = 0;
    std::string date;
    while (at < data.size()) {
      ++line;
      for (std::size_t c = 0; c < roles.size(); ++c) {
        if (!NextField(data, at, f)) fail("the last row is cut off (no line break at its end)");
        if (f.end != (c + 1 == roles.size())) fail("the row has " + std::string(f.end ? "fewer" : "more") +
                                                   " fields than the header");
        switch (roles[c]) {
          case Role::Skip:
            break;
          case Role::Date:
            date = std::string(f.Text());
            break;
          case Role::Step:
            step = Number(f.Text());
            break;
          case Role::Name:
          case Role::Text: {
            auto& column = texts[static_cast<std::size_t>(slot[c])];
            if (row == 0) firstStep = step;
            if (step == firstStep) {
              column.emplace_back(f.Text());
            } else if (roles[c] == Role::Name) {
              const std::size_t k = row % perStep;
              if (column[k] != f.Text()) fail("step " + std::to_string(static_cast<long long>(step)) +
                                              " does not list the same objects as step " +
                                              std::to_string(static_cast<long long>(firstStep)));
            }
            break;
          }
          case Role::Value:
            values[static_cast<std::size_t>(slot[c])].push_back(Number(f.Text()));
            break;
        }
      }
      if (row == 0) firstStep = step;
      if (step == firstStep) {
        ++perStep;
        if (row == 0) dates.push_back(date);
      } else if (row % perStep == 0) {
        dates.push_back(date);
      }
      if (perStep && step != firstStep + static_cast<double>(row / perStep))
        fail("the rows of step " + std::to_string(static_cast<long long>(step)) + " are not where they belong");
      ++row;
    }
    if (perStep && row % perStep != 0) fail("the last step has fewer rows than the first");
  } catch (const std::runtime_error& e) {
    if (std::string_view(e.what()).rfind(path, 0) == 0) throw;
    fail(e.what());
  }
  const std::size_t steps = dates.size();
  py::dict out, text, arrays;
  out["dates"] = dates;
  for (std::size_t k = 0; k < textNames.size(); ++k) text[py::str(textNames[k])] = texts[k];
  for (std::size_t k = 0; k < valueNames.size(); ++k) {
    // The array owns the column's memory: no copy of it.
    auto column = std::make_unique<std::vector<double>>(std::move(values[k]));
    const auto perStep = static_cast<py::ssize_t>(steps ? column->size() / steps : 0);
    double* first = column->data();
    py::capsule owner(column.get(), [](void* p) { delete static_cast<std::vector<double>*>(p); });
    column.release();
    arrays[py::str(valueNames[k])] = py::array_t<double>({static_cast<py::ssize_t>(steps), perStep}, first, owner);
  }
  out["text"] = text;
  out["values"] = arrays;
  return out;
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
  m.def("read_table", &ReadTable, py::arg("path"), py::arg("keys"), py::arg("keep") = py::none());
  BindStepView(m);
  m.attr("RUN_COMPLETED") = cli::kRunCompleted;
  m.attr("RUN_FAILED") = cli::kRunFailed;
  m.attr("RUN_BAD_MODEL") = cli::kRunBadModel;
  m.attr("RUN_INFEASIBLE") = cli::kRunInfeasible;
}
