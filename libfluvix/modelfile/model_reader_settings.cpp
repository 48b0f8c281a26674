// Reading the model file's settings, time, hydrologic state tables, output, drawing and rules
// sections.

#include "libfluvix/modelfile/model_reader_internal.h"

namespace Kwe::Fluvix::FluvixModel::ModelReading {

// Reads the settings, time, rules, output, drawing and hydrologic state table sections into the
// model. Most sections check that the value is an object and pass it to Dispatch with a table of
// handlers keyed by member name; ReadRules walks its members itself. ReadTime uses the model's
// timeStep, so the settings have to be in place before it, and its outcome decides through
// dataStartKnown_ whether series are checked against the start date. Checks that compare several
// members wait until Dispatch has finished, which makes the order of members in the file
// irrelevant.
void Reader::ReadSettings(const json& v, const std::string& p) {
  if (IsObject(v, p)) Dispatch(v, p, SettingsHandlers());
}

const Reader::Handlers& Reader::SettingsHandlers() {
  // Built once and shared by all readers, which is why the handlers get the Reader as an argument
  // and capture none. They do capture f by reference, so the list behind F::ModelSettings() has to
  // live as long as this table.
  static const Handlers handlers = [] {
    Handlers h;
    for (const auto& f : F::ModelSettings())
      h[f.name] = [&f](Reader& r, const json& x, const std::string& q) { r.ReadScalar(f, x, q, *r.model_); };
    h["timeStep"] = [](Reader& r, const json& x, const std::string& q) {
      // The numbers are cast straight to FluvixRunTimeStep and must match its values. They are not
      // consecutive: no name here selects 3.
      if (auto m = r.Member(x, q, {{"Monthly", 0}, {"Weekly", 1}, {"Daily", 2}, {"TenDays", 4}, {"FiveDays", 5}}))
        r.model_->timeStep = static_cast<FluvixRunTimeStep>(*m);
    };
    h["runType"] = [](Reader& r, const json& x, const std::string& q) {
      if (auto m = r.Member(x, q, {{"Conditional_Rules", 0}, {"Explicit_Targets", 1}}))
        r.model_->runType = static_cast<FluvixRunType>(*m);
    };
    return h;
  }();
  return handlers;
}

void Reader::ReadTime(const json& v, const std::string& p) {
  TimeManager& tm = *model_->TimeStepManager;
  const std::size_t before = errors_.size();
  if (IsObject(v, p)) Dispatch(v, p, TimeHandlers());
  // The dates are compared only if all of them were read without error; otherwise a date that kept
  // its earlier value could cause misleading messages. A date missing from the file takes part
  // with the value the model already holds.
  if (errors_.size() == before) {
    if (tm.startingDate < tm.dataStartDate)
      Err(Child(p, "startingDate"), "the run starts (" + tm.startingDate.ToIsoString() + ") before the data (dataStartDate " +
                                        tm.dataStartDate.ToIsoString() + ")");
    if (tm.endingDate <= tm.startingDate)
      Err(Child(p, "endingDate"), "endingDate " + tm.endingDate.ToIsoString() + " is not after startingDate " +
                                      tm.startingDate.ToIsoString());
    if (tm.dataEndDate <= tm.dataStartDate)
      Err(Child(p, "dataEndDate"), "dataEndDate " + tm.dataEndDate.ToIsoString() + " is not after dataStartDate " +
                                       tm.dataStartDate.ToIsoString());
    const double days = tm.startingDate.DaysUntil(tm.endingDate);
    // Monthly steps are counted at 28 days, the shortest month, so the estimate runs high: 365
    // days give about 13 steps instead of 12. TenDays falls into the last case and is counted at 5
    // days.
    const double perStep = model_->timeStep == FluvixRunTimeStep::Monthly  ? 28
                           : model_->timeStep == FluvixRunTimeStep::Weekly ? 7
                           : model_->timeStep == FluvixRunTimeStep::Daily  ? 1
                                                                            : 5;
    if (days / perStep > kMaxTimeSteps)
      Err(Child(p, "endingDate"), "the run would have more than " + FormatNumber(kMaxTimeSteps) + " time steps");
  }
  // Covers errors from reading as well as from the comparisons. Clearing dataStartKnown_ keeps
  // InstallSeries from reporting every series against a start date that is itself in doubt.
  if (errors_.size() != before) {
    dataStartKnown_ = false;
    return;
  }
  // Saved before UpdateTimeStepsInfo gets tm, so it holds the end date as read, whatever that call
  // changes.
  givenDataEnd_ = tm.dataEndDate;
  tm.UpdateTimeStepsInfo(model_->timeStep);
}

const Reader::Handlers& Reader::TimeHandlers() {
  static const Handlers handlers = [] {
    Handlers h;
    // Makes a handler for one date field from a pointer to member. The handler goes through get()
    // because the standard smart pointers offer no ->* operator. A date that cannot be read leaves
    // the field untouched.
    auto date = [](Date TimeManager::*member) {
      return [member](Reader& r, const json& x, const std::string& q) {
        if (auto d = r.DateValue(x, q)) r.model_->TimeStepManager.get()->*member = *d;
      };
    };
    h["dataStartDate"] = date(&TimeManager::dataStartDate);
    h["dataEndDate"] = date(&TimeManager::dataEndDate);
    h["startingDate"] = date(&TimeManager::startingDate);
    h["endingDate"] = date(&TimeManager::endingDate);
    auto modelDate = [](Date Model::*member) {
      return [member](Reader& r, const json& x, const std::string& q) {
        // null switches the calendar date off (the minimum date).
        if (x.is_null()) r.model_.get()->*member = Date::MinValue();
        else if (auto d = r.DateValue(x, q)) r.model_.get()->*member = *d;
      };
    };
    h["accrualDate"] = modelDate(&Model::accrualDate);
    h["seasCapDate"] = modelDate(&Model::seasCapDate);
    auto dateList = [](DateList Model::*member) {
      return [member](Reader& r, const json& x, const std::string& q) {
        DateList& out = r.model_.get()->*member;
        // Clearing comes before the type check, so giving the member at all drops the dates held
        // so far; an empty array is the way to have none.
        out.Clear();
        if (!r.IsArray(x, q)) return;
        for (std::size_t i = 0; i < x.size(); ++i)
          if (auto d = r.DateValue(x[i], Child(q, i))) out.Add(*d);
      };
    };
    h["rentPoolDates"] = dateList(&Model::rentPoolDates);
    h["accBalanceDates"] = dateList(&Model::accBalanceDates);
    return h;
  }();
  return handlers;
}

// The operating-rule module: code, so it is named by a plain relative path in the model's folder
// whatever --allow-outside-paths says, and it has to be there.
void Reader::ReadRules(const json& v, const std::string& p) {
  if (!v.is_object()) {
    Err(p, Msg::WrongType("an object {\"module\": FILE.py, \"parameters\": {...}}", Describe(v)));
    return;
  }
  // An unknown member is reported but does not stop the reading. The nearer of the two names is
  // suggested: "modul" is one edit from "module". On a tie the suggestion is "parameters".
  for (auto it = v.begin(); it != v.end(); ++it)
    if (it.key() != "module" && it.key() != "parameters" && it.key() != "$comment")
      Err(Child(p, it.key()), Msg::UnknownField(it.key(), EditDistance(it.key(), "module") < EditDistance(it.key(), "parameters")
                                                              ? "module"
                                                              : "parameters"));
  const auto m = v.find("module");
  if (m == v.end()) {
    Err(p, Msg::MissingField("module"));
    return;
  }
  const auto name = String(*m, Child(p, "module"));
  if (!name) return;
  const std::filesystem::path path(*name);
  const std::filesystem::path inside = path.lexically_normal();
  // The test looks at the normalized path, so "rules/../my.py" counts as "my.py" and passes, while
  // "../my.py" is refused. The extension is compared exactly; "my.PY" does not pass.
  if (path.has_root_path() || inside.empty() || *inside.begin() == ".." || path.extension() != ".py") {
    Err(Child(p, "module"), Msg::Quoted(*name) +
                                " is not a Python file in the model's folder; a rule module is named by a relative "
                                "path that stays in it and ends in .py");
    return;
  }
  // With the error code, a failing file system query makes is_regular_file return false instead of
  // throwing, and the user sees the ordinary message.
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::path(baseDir_) / inside;
  // A text read without a folder (a model written back, checked again) has no module to find.
  if (!baseDir_.empty() && !std::filesystem::is_regular_file(full, ec)) {
    Err(Child(p, "module"), Msg::Quoted(*name) + " does not exist in the model's folder");
    return;
  }
  // Stored relative to the model's folder and with forward slashes, so the text does not depend on
  // where the model lies: "rules/./a.py" is kept as "rules/a.py".
  model_->rulesModule = inside.generic_string();
  if (const auto q = v.find("parameters"); q != v.end()) {
    if (!q->is_object()) Err(Child(p, "parameters"), Msg::WrongType("an object", Describe(*q)));
    else model_->rulesParameters = q->dump();
  }
}

void Reader::ReadOutput(const json& v, const std::string& p) {
  if (IsObject(v, p)) Dispatch(v, p, OutputHandlers());
}

const Reader::Handlers& Reader::OutputHandlers() {
  static const Handlers handlers = [] {
    Handlers h;
    const auto& sw = F::OutputSwitches();
    // The index is captured by value and selects the slot in output_.switches, so that array has
    // to keep the order of F::OutputSwitches().
    for (std::size_t i = 0; i < sw.size(); ++i)
      h[sw[i].name] = [i](Reader& r, const json& x, const std::string& q) {
        if (auto b = r.Bool(x, q)) r.output_.switches[i] = *b;
      };
    h["noTimeStepsInMemory"] = [](Reader& r, const json& x, const std::string& q) {
      if (auto n = r.Int32(x, q, F::RangeOf("/output/noTimeStepsInMemory"))) r.output_.noTimeStepsInMemory = *n;
    };
    h["variableOutputNames"] = [](Reader& r, const json& x, const std::string& q) {
      auto& out = r.model_->controlinfo.variableOutputNames;
      if (!r.IsArray(x, q)) return;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (auto s = r.String(x[i], Child(q, i))) {
          r.CheckName(*s, Child(q, i));
          out.push_back(*s);
        }
    };
    h["variableOutputTypes"] = [](Reader& r, const json& x, const std::string& q) {
      auto& out = r.model_->controlinfo.variableOutputTypes;
      if (!r.IsArray(x, q)) return;
      const F::Range& range = F::RangeOf("/output/variableOutputTypes/*");
      // An entry that cannot be read is stored as 0 rather than left out, so that later entries
      // keep their positions.
      for (std::size_t i = 0; i < x.size(); ++i) out.push_back(r.Int32(x[i], Child(q, i), range).value_or(0));
    };
    return h;
  }();
  return handlers;
}

void Reader::ReadDrawing(const json& v, const std::string& p) {
  if (!IsObject(v, p)) return;
  static const Handlers handlers = [] {
    Handlers h;
    for (const auto& f : F::ModelDrawing())
      h[f.name] = [&f](Reader& r, const json& x, const std::string& q) { r.ReadScalar(f, x, q, *r.model_); };
    h["graphics"] = [](Reader& r, const json& x, const std::string& q) {
      if (!r.IsObject(x, q)) return;
      // This inner table fills model_->graphics instead of the model itself, and is needed only
      // for the one Dispatch call below.
      Handlers g;
      for (const auto& f : F::ModelGraphics())
        g[f.name] = [&f](Reader& rr, const json& y, const std::string& qq) { rr.ReadScalar(f, y, qq, rr.model_->graphics); };
      r.Dispatch(x, q, g);
    };
    h["annotations"] = [](Reader& r, const json& x, const std::string& q) {
      if (!r.IsArray(x, q)) return;
      for (std::size_t i = 0; i < x.size(); ++i) {
        const std::string qi = Child(q, i);
        if (!r.IsObject(x[i], qi)) continue;
        // Each element gets a fresh Annotate, and the handlers write to it by reference, so their
        // table is rebuilt on every pass. The annotation is added after Dispatch has filled it;
        // members not given keep their initial values.
        Annotate a;
        Handlers g;
        g["Text"] = [&a](Reader& rr, const json& y, const std::string& qq) {
          if (auto s = rr.String(y, qq)) a.Text = *s;
        };
        g["x"] = [&a](Reader& rr, const json& y, const std::string& qq) {
          a.x = rr.Int32(y, qq, F::RangeOf("/drawing/annotations/*/x")).value_or(0);
        };
        g["y"] = [&a](Reader& rr, const json& y, const std::string& qq) {
          a.y = rr.Int32(y, qq, F::RangeOf("/drawing/annotations/*/y")).value_or(0);
        };
        g["ID"] = [&a](Reader& rr, const json& y, const std::string& qq) {
          a.ID = rr.Int32(y, qq, F::RangeOf("/drawing/annotations/*/ID")).value_or(0);
        };
        r.Dispatch(x[i], qi, g);
        r.model_->Annotations.Add(a);
      }
    };
    return h;
  }();
  Dispatch(v, p, handlers);
}


void Reader::ReadTables(const json& v, const std::string& p) {
  if (!IsArray(v, p)) return;
  tableCount_ = v.size();
  // Sized before the loop so that the references to t held by the handlers stay valid. An element
  // that is not an object still has its slot, which keeps table indices equal to positions in the
  // file.
  model_->HydStateTables.resize(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::string q = Child(p, i);
    HydrologicStateTable& t = model_->HydStateTables[i];
    if (!IsObject(v[i], q)) continue;
    Handlers h;
    h["TableName"] = [&t, i](Reader& r, const json& x, const std::string& qq) {
      if (const std::string* s = r.String(x, qq)) {
        r.CheckName(*s, qq);
        t.TableName = *s;
        if (s->empty()) return;
        // Maps a name to its table index, and to -1 once the name is ambiguous. If tables 0 and 2
        // are both called "Wet", the second emplace finds the entry of the first and turns its 0
        // into -1. Empty names are not entered.
        auto [it, fresh] = r.tableByName_.emplace(*s, static_cast<int>(i));
        if (!fresh) it->second = -1;
      }
    };
    h["Reservoirs"] = [&t](Reader& r, const json& x, const std::string& qq) {
      if (!r.IsArray(x, qq)) return;
      std::set<Node*> seen;
      for (std::size_t k = 0; k < x.size(); ++k) {
        const std::string qk = Child(qq, k);
        if (x[k].is_null()) {
          r.Err(qk, Msg::WrongType("a reservoir name", "null"));
          continue;
        }
        if (Node* n = r.NodeRefValue(x[k], qk, NodeTypes::Reservoir, "a table watches reservoirs")) {
          // Duplicates are found by the node a reference leads to, not by its text. The second
          // mention is reported and not added.
          if (!seen.insert(n).second) r.Err(qk, "reservoir " + Msg::Quoted(n->name) + " is listed twice");
          else t.Reservoirs.push_back(n);
        }
      }
    };
    h["StateLevelIndex"] = [&t](Reader& r, const json& x, const std::string& qq) { t.StateLevelIndex = r.Int32(x, qq, 0).value_or(0); };
    h["VariesByMonth"] = [&t](Reader& r, const json& x, const std::string& qq) { t.VariesByMonth = r.Bool(x, qq).value_or(true); };
    h["hydDates"] = [&t](Reader& r, const json& x, const std::string& qq) {
      if (!r.IsArray(x, qq)) return;
      for (std::size_t k = 0; k < x.size(); ++k) {
        auto d = r.DateValue(x[k], Child(qq, k));
        if (!d) continue;
        // Compared with the last date accepted, so a refused date does not affect those after it.
        if (t.hydDates.Count() > 0 && *d <= t.hydDates[t.hydDates.Count() - 1]) {
          r.Err(Child(qq, k), Msg::DatesOutOfOrder("date", d->ToIsoString(), t.hydDates[t.hydDates.Count() - 1].ToIsoString()));
          continue;
        }
        // The window is one year with its end excluded: after a first date of 1 Oct 2000, 30 Sep
        // 2001 is accepted and 1 Oct 2001 is not.
        if (t.hydDates.Count() > 0 && *d >= t.hydDates[0].AddYears(1)) {
          r.Err(Child(qq, k), "date " + d->ToIsoString() + " is a year or more after the first date " +
                                  t.hydDates[0].ToIsoString() + "; the dates describe one seasonal cycle");
          continue;
        }
        t.hydDates.Add(*d);
      }
    };
    h["hydBounds"] = [&t](Reader& r, const json& x, const std::string& qq) {
      r.ReadFloatMatrix(x, qq, t.hydBounds, F::RangeOf("/hydrologicStateTables/*/hydBounds/*/*"));
    };
    const std::size_t before = errors_.size();
    Dispatch(v[i], q, h);
    if (errors_.size() != before) continue;  // the shape checks below would only repeat those errors
    // Without dates the table has a single period, so the bounds then need exactly one column;
    // three dates need three.
    const int periods = std::max(1, t.hydDates.Count());
    if (!t.hydBounds.empty() && t.hydBounds.Cols() != periods)
      Err(Child(q, "hydBounds"), "each bound row needs one value per seasonal period (" + std::to_string(periods) +
                                     "), found " + std::to_string(t.hydBounds.Cols()));
    // The index may equal the number of bounds: with two bounds 0, 1 and 2 pass and 3 is refused.
    if (t.StateLevelIndex > t.NumHydBounds())
      Err(Child(q, "StateLevelIndex"), Msg::OutOfRange(std::to_string(t.StateLevelIndex), "0 to " + std::to_string(t.NumHydBounds())));
  }
}

}  // namespace Kwe::Fluvix::FluvixModel::ModelReading
