// Reading the model file's links: creation in file order, the fields of each, and the checks
// that need every link.

#include "libfluvix/modelfile/model_reader_internal.h"

namespace Kwe::Fluvix::FluvixModel::ModelReading {

// Makes one link per array entry, so a link's number matches its file position even when the entry
// is bad, then fills and checks the links in later passes. CreateLinks settles names and ends, and
// ReadLink reads the remaining fields through the shared LinkHandlers table, with curLink_ saying
// which link the handlers write to. Because all links exist before any field is read, a link may
// refer to one further down the file. MarkAccrualLinks and CheckLinkMinimums walk linkNameAt_ and
// need every ReadLink call to have finished.
void Reader::CreateLinks(const json& v, const std::string& p) {
  links_.reserve(v.size() * 2);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::string q = Child(p, i);
    const json& o = v[i];
    if (!o.is_object()) {
      model_->AddRealLink(nullptr, nullptr);  // keeps later links' numbers at their file positions
      // The result is dropped on purpose: the entry is known not to be an object, and the call is
      // made for its error report.
      IsObject(o, q);
      continue;
    }
    // The name first, so that errors about the ends can name the link.
    const std::string* name = nullptr;
    auto nm = o.find("name");
    if (nm == o.end()) {
      Err(q, Msg::MissingField("name"));
    } else if ((name = String(*nm, Child(q, "name")))) {
      CheckName(*name, Child(q, "name"));
      if (name->empty()) {
        Err(Child(q, "name"), Msg::kEmptyName);
        // A null name keeps the link out of links_ below. The link itself is still created, so the
        // count stays right.
        name = nullptr;
      } else if (links_.count(*name)) {
        Err(Child(q, "name"), Msg::DuplicateName("link", *name, linkPointer_[*name]));
        name = nullptr;
      } else {
        // Growing only on an accepted name leaves empty strings at the positions skipped before
        // it. With names accepted at entries 0 and 2 of 4, the vector has size 3 and entry 1 is
        // empty, so later loops must test for empty and cannot take its size as the link count.
        linkNameAt_.resize(i + 1);
        linkNameAt_[i] = *name;
      }
    }
    Node* ends[2] = {nullptr, nullptr};
    const char* keys[2] = {"from", "to"};
    for (int e = 0; e < 2; ++e) {
      auto it = o.find(keys[e]);
      if (it == o.end()) Err(q, Msg::MissingField(keys[e]));
      else if (it->is_null()) Err(Child(q, keys[e]), Msg::WrongType("a node name", "null"));
      else ends[e] = NodeRefValue(*it, Child(q, keys[e]), NodeTypes::Undefined, keys[e]);
    }
    // An end that failed to resolve stays null, so later code must test to before using it.
    Link* l = model_->AddRealLink(ends[0], ends[1]);
    if (name) {
      l->name = *name;
      links_.emplace(*name, l);
      linkPointer_[*name] = q;
    }
  }
}


// Built once and shared by every link, so the handlers may not capture a link; they reach it
// through curLink_, which ReadLink sets. The field lists looped over below are captured by
// reference and have to live as long as this table.
const Reader::Handlers& Reader::LinkHandlers() {
  static const Handlers handlers = [] {
    Handlers h;
    // The name and both ends were already read by CreateLinks; the empty handlers give Dispatch an
    // entry for these keys.
    h["name"] = [](Reader&, const json&, const std::string&) {};
    h["from"] = [](Reader&, const json&, const std::string&) {};
    h["to"] = [](Reader&, const json&, const std::string&) {};
    h["description"] = [](Reader& r, const json& x, const std::string& q) {
      if (auto s = r.String(x, q)) r.curLink_->description = *s;
    };
    h["type"] = [](Reader& r, const json& x, const std::string& q) {
      r.curLink_->type = r.Int32(x, q, F::RangeOf("/links/*/type")).value_or(0);
    };
    h["IsAccrualLink"] = [](Reader& r, const json& x, const std::string& q) {
      r.curLink_->IsAccrualLink = r.Bool(x, q).value_or(false);
      // Only an explicit false is remembered. An absent key or a value of the wrong type also
      // leaves the flag false, but must not count as a contradiction in MarkAccrualLinks.
      if (x.is_boolean() && !x.get<bool>()) r.notAccrual_.insert(r.curLink_);
    };
    h["graphics"] = [](Reader& r, const json& x, const std::string& q) {
      if (!r.IsObject(x, q)) return;
      Glink& g = r.curLink_->Graphics();
      Handlers gh;
      gh["points"] = [&g](Reader& rr, const json& y, const std::string& qq) {
        if (!rr.IsArray(y, qq)) return;
        for (std::size_t i = 0; i < y.size(); ++i) {
          const std::string qi = Child(qq, i);
          if (!rr.IsArray(y[i], qi, 2)) continue;
          // Both elements are indexed below, so a shorter array must stop here. A malformed point
          // is dropped, while a bad coordinate inside a proper pair becomes 0: [[1,2],[3],[5,6]]
          // gives two points and one error at index 1.
          if (y[i].size() != 2) {
            rr.Err(qi, "expected two numbers");
            continue;
          }
          const F::Range& range = F::RangeOf("/links/*/graphics/points/*/*");
          g.points.push_back(PointF{rr.Float(y[i][0], Child(qi, 0), range).value_or(0),
                                    rr.Float(y[i][1], Child(qi, 1), range).value_or(0)});
        }
      };
      gh["visible"] = [&g](Reader& rr, const json& y, const std::string& qq) { g.visible = rr.Bool(y, qq).value_or(true); };
      r.Dispatch(x, q, gh);
    };
    for (const auto& f : F::LinkScalars())
      h[f.name] = [&f](Reader& r, const json& x, const std::string& q) { r.ReadScalar(f, x, q, *r.curLink_->m); };
    for (const auto& f : F::LinkLists())
      h[f.name] = [&f](Reader& r, const json& x, const std::string& q) { r.ReadList(f, x, q, *r.curLink_->m); };
    for (const auto& f : F::LinkLinkRefs())
      h[f.name] = [&f](Reader& r, const json& x, const std::string& q) { (*r.curLink_->m).*f.member = r.LinkRefValue(x, q); };
    h["returnNode"] = [](Reader& r, const json& x, const std::string& q) {
      r.curLink_->m->returnNode = r.NodeRefValue(x, q, NodeTypes::Undefined, "");
    };
    h["lagfactors"] = [](Reader& r, const json& x, const std::string& q) {
      auto& out = r.curLink_->m->lagfactors;
      // Clearing first means a short list leaves zeros behind it: [0.6, 0.4] sets the first two
      // factors and the rest are 0. The loop below writes by index and relies on the length limit
      // given to IsArray.
      std::fill(out.begin(), out.end(), 0.0f);
      if (!r.IsArray(x, q, kMaxLagFactors)) return;
      const F::Range& range = F::RangeOf("/links/*/lagfactors/*");
      for (std::size_t i = 0; i < x.size(); ++i) out[i] = r.Float(x[i], Child(q, i), range).value_or(0);
    };
    h["waterRightsDate"] = [](Reader& r, const json& x, const std::string& q) {
      // Null is a legal value here and stands for the minimum date; a date that cannot be read
      // leaves the field as it was.
      if (x.is_null()) r.curLink_->m->waterRightsDate = Date::MinValue();
      else if (auto d = r.DateValue(x, q)) r.curLink_->m->waterRightsDate = *d;
    };
    h["rentLimit"] = [](Reader& r, const json& x, const std::string& q) {
      auto& out = r.curLink_->m->rentLimit;
      out.fill(0);
      if (!r.IsArray(x, q, kRentStates)) return;
      const F::Range& range = F::RangeOf("/links/*/rentLimit/*");
      for (std::size_t i = 0; i < x.size(); ++i) out[i] = r.Int32(x[i], Child(q, i), range).value_or(0);
    };
    h["hydTable"] = [](Reader& r, const json& x, const std::string& q) { r.curLink_->m->hydTable = r.TableRef(x, q); };
    h["maxVariable"] = [](Reader& r, const json& x, const std::string& q) { r.ReadSeries(x, q, r.curLink_->m->maxVariable, false, F::RangeOf("/links/*/maxVariable")); };
    h["maxConstant"] = [](Reader& r, const json& x, const std::string& q) {
      if (auto c = r.Int32(x, q, F::RangeOf("/links/*/maxConstant"))) r.curLink_->m->maxConstant = *c;
      else r.badMaxConstant_ = true;
    };
    return h;
  }();
  return handlers;
}

void Reader::ReadLink(const json& v, const std::string& p, Link& l) {
  curLink_ = &l;
  // Reset for each link, or one link's bad constant would suppress the capacity of the links after
  // it.
  badMaxConstant_ = false;
  Dispatch(v, p, LinkHandlers());
  curLink_ = nullptr;
  if (v.contains("maxConstant") && !badMaxConstant_) {
    if (v.contains("maxVariable")) {
      Err(Child(p, "maxConstant"), Msg::kCapacityTwice);
    } else {
      // The builder reads a link's capacity from its series only: one row is a constant capacity.
      SeriesTable table(false, 1);
      // The single row is dated at the data start date, which must therefore be set in the model
      // before links are read. A maxConstant of 500 becomes one row holding 500, the shape
      // CheckLinkMinimums words as a constant capacity.
      table.SetInt(table.AddRow(model_->TimeStepManager->dataStartDate), 0, l.m->maxConstant);
      InstallSeries(l.m->maxVariable, table, false, std::nullopt, std::nullopt, Child(p, "maxConstant"), Child(p, "maxConstant"));
    }
  }
  // Both bounds are exclusive: 0.5 and 1.0 pass, 0.75 is rejected.
  if (auto c = v.find("loss_coef"); c != v.end() && l.m->loss_coef > 0.5f && l.m->loss_coef < 1.0f)
    Err(Child(p, "loss_coef"), Msg::OutOfRange(c->dump(), Msg::kLossCoefficientRange));
  if (const std::string why = RoutingLagProblem(*model_, l); !why.empty())
    Err(v.contains("lagfactors") ? Child(p, "lagfactors") : p, Msg::RoutingLinkLags(why));
  // This looks only at the target's end and that node's type, both settled at creation, so the
  // order in which links are read does not matter.
  if (l.m->accuralLink && (!l.m->accuralLink->to || l.m->accuralLink->to->NodeType() != NodeTypes::Reservoir))
    Err(Child(p, "accuralLink"), Msg::WrongKind(l.m->accuralLink->name, "a link that does not end at a reservoir",
                                                "an accrual link (ending at a reservoir)"));
}

// A minimum above the capacity cannot be met; the engine would quietly lower it to the capacity.
// The engine's storage-right sums need the host to mark accrual links; the file's structure says
// which they are (a link into a reservoir that an owner link names as its accuralLink).
void Reader::MarkAccrualLinks() {
  // The links some owner link names, gathered once: asking the model link by link walks every
  // link for each link into a reservoir.
  std::unordered_set<const Link*> named;
  for (const Link* o = model_->firstLink; o; o = o->next)
    if (o->m->accuralLink) named.insert(o->m->accuralLink);
  for (std::size_t i = 0; i < linkNameAt_.size(); ++i) {
    if (linkNameAt_[i].empty()) continue;
    // The lookup cannot fail, because CreateLinks fills linkNameAt_ and links_ for the same
    // accepted names.
    Link* l = links_.at(linkNameAt_[i]);
    if (!named.count(l) || !l->to || l->to->NodeType() != NodeTypes::Reservoir) continue;
    if (notAccrual_.count(l))
      Err(Child(Child("/links", i), "IsAccrualLink"),
          "it is the accrual link of an owner link, so it cannot be \"IsAccrualLink\": false");
    else
      l->IsAccrualLink = true;
  }
}

// Runs on the installed capacity series, whether it came from maxVariable or from maxConstant. It
// reports at most one error per link, for the first row and first state that fall below the
// minimum. With min 50 and rows (60, 80) and (70, 40), the error names the second row's date,
// state 1 and the value 40. An empty series yields no error.
void Reader::CheckLinkMinimums() {
  for (std::size_t i = 0; i < linkNameAt_.size(); ++i) {
    if (linkNameAt_[i].empty()) continue;
    const Mlink& m = *links_.at(linkNameAt_[i])->m;
    if (m.min <= 0) continue;
    const SeriesTable& cap = m.maxVariable.GetDataTable();
    const bool constant = cap.RowCount() == 1 && cap.ValueColumnCount() == 1;
    for (int r = 0; r < cap.RowCount(); ++r) {
      int below = -1;
      for (int s = 0; s < cap.ValueColumnCount() && below < 0; ++s)
        if (cap.GetInt(r, s) < m.min) below = s;
      if (below < 0) continue;
      std::string where = constant ? "the constant capacity (maxConstant)"
                                   : "the capacity (maxVariable) from " + cap.GetDate(r).ToIsoString();
      if (cap.ValueColumnCount() > 1) where += " in state " + std::to_string(below);
      Err(Child(Child("/links", i), "min"),
          "min " + std::to_string(m.min) + " is above " + where + ", " + std::to_string(cap.GetInt(r, below)));
      break;
    }
  }
}

}  // namespace Kwe::Fluvix::FluvixModel::ModelReading
