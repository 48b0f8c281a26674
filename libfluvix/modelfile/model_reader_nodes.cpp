// Reading the model file's nodes: creation in file order, then the fields of each.

#include "libfluvix/modelfile/model_reader_internal.h"

namespace Kwe::Fluvix::FluvixModel::ModelReading {

// Makes one node per array entry and settles its name and type, then reads and checks the other
// fields in a second step. ReadNode points curNode_ at the node, sends each key through the shared
// NodeHandlers table, and calls CheckNode once the fields are in. Fields that refer to nodes or
// links need those objects to exist, so CreateNodes and CreateLinks both have to come before
// ReadNode. Most bad values are reported and replaced by a fallback, so reading goes on and later
// entries are still checked.
void Reader::CreateNodes(const json& v, const std::string& p) {
  nodes_.reserve(v.size() * 2);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::string q = Child(p, i);
    const json& o = v[i];
    // Every entry gets a node, so numbers follow file positions even past a bad entry.
    Node* n = model_->AddNewNode(true);
    if (!IsObject(o, q)) continue;
    auto nm = o.find("name");
    if (nm == o.end()) {
      Err(q, Msg::MissingField("name"));
    } else if (const std::string* s = String(*nm, Child(q, "name"))) {
      CheckName(*s, Child(q, "name"));
      if (s->empty()) {
        Err(Child(q, "name"), Msg::kEmptyName);
      } else if (auto [it, fresh] = nodes_.emplace(*s, n); !fresh) {
        // The failed emplace leaves the first node registered under the name. The second node
        // stays in the model without a name, and references keep meaning the first one.
        Err(Child(q, "name"), Msg::DuplicateName("node", *s, nodePointer_[*s]));
      } else {
        n->name = *s;
        nodePointer_[*s] = q;
        // Positions without an accepted name are left as empty strings, and rejected entries at
        // the end of the array add nothing, so the size can be smaller than the number of nodes.
        nodeNameAt_.resize(i + 1);
        nodeNameAt_[i] = *s;
      }
    }
    // An absent type keeps the model's default, NonStorage.
    auto ty = o.find("type");
    // The type is set at creation, even when the name was rejected, because checks made while
    // reading links ask for the type of a link's end node. The numbers in the table are cast
    // straight to NodeTypes and must match that enum's values.
    if (ty != o.end()) {
      if (auto t = Member(*ty, Child(q, "type"), {{"Reservoir", 1}, {"NonStorage", 2}, {"Demand", 3}, {"Sink", 4}}))
        n->SetNodeType(static_cast<NodeTypes>(*t));
    }
  }
}


// The table is built on first use and serves all nodes, so handlers find their target in curNode_
// and work only while ReadNode has it set. Captured field descriptions must outlive the table.
const Reader::Handlers& Reader::NodeHandlers() {
  static const Handlers handlers = [] {
    Handlers h;
    h["name"] = [](Reader&, const json&, const std::string&) {};  // read when the node was created
    h["type"] = [](Reader&, const json&, const std::string&) {};
    h["description"] = [](Reader& r, const json& x, const std::string& q) {
      if (auto s = r.String(x, q)) r.curNode_->description = *s;
    };
    h["graphics"] = [](Reader& r, const json& x, const std::string& q) {
      if (!r.IsObject(x, q)) return;
      Gnode& g = r.curNode_->Graphics();
      Handlers gh;
      // The returned handler refers to the fields of g themselves, not to the parameters of this
      // lambda, so it stays valid after the call. It is used only within the Dispatch below, while
      // g still exists.
      auto pair = [](float& a, float& b, const F::Range& range) {
        return [&a, &b, &range](Reader& rr, const json& y, const std::string& qq) {
          if (!rr.IsArray(y, qq, 2)) return;
          // A pair of the wrong length leaves both values as they were, whereas an unreadable
          // number in a proper pair sets that one value to 0.
          if (y.size() != 2) {
            rr.Err(qq, "expected two numbers");
            return;
          }
          a = rr.Float(y[0], Child(qq, 0), range).value_or(0);
          b = rr.Float(y[1], Child(qq, 1), range).value_or(0);
        };
      };
      gh["point"] = pair(g.point.x, g.point.y, F::RangeOf("/nodes/*/graphics/point/*"));
      gh["labelsize"] = pair(g.labelsize.width, g.labelsize.height, F::RangeOf("/nodes/*/graphics/labelsize/*"));
      auto flag = [](bool& b) {
        // A value that is not a boolean keeps the flag's current setting, so each flag falls back
        // to its own default.
        return [&b](Reader& rr, const json& y, const std::string& qq) { b = rr.Bool(y, qq).value_or(b); };
      };
      gh["visible"] = flag(g.visible);
      gh["storageRightReservoir"] = flag(g.storageRightReservoir);
      gh["defaultLabel"] = flag(g.defaultLabel);
      gh["labelVisible"] = flag(g.labelVisible);
      r.Dispatch(x, q, gh);
    };
    for (const auto& f : F::NodeScalars())
      h[f.name] = [&f](Reader& r, const json& x, const std::string& q) { r.ReadScalar(f, x, q, *r.curNode_->m); };
    for (const auto& f : F::NodeLists())
      h[f.name] = [&f](Reader& r, const json& x, const std::string& q) { r.ReadList(f, x, q, *r.curNode_->m); };
    for (const auto& f : F::NodeMonthly())
      h[f.name] = [&f](Reader& r, const json& x, const std::string& q) {
        r.ReadFixedFloats(x, q, (*r.curNode_->m).*f.member, f.fill, f.range);
      };
    h["watchFactors"] = [](Reader& r, const json& x, const std::string& q) {
      r.ReadFixedFloats(x, q, r.curNode_->m->watchFactors, 1.0f, F::RangeOf("/nodes/*/watchFactors/*"));
    };
    h["idstrmfraction"] = [](Reader& r, const json& x, const std::string& q) {
      r.ReadFixedFloats(x, q, r.curNode_->m->idstrmfraction, 1.0f, F::RangeOf("/nodes/*/idstrmfraction/*"));
    };
    h["idstrmx"] = [](Reader& r, const json& x, const std::string& q) {
      // Only the listed slots are written: two names fill slots 0 and 1, and the others keep what
      // the node was created with. Writing by index depends on the length limit passed to IsArray.
      auto& out = r.curNode_->m->idstrmx;
      if (!r.IsArray(x, q, kReturnTargets)) return;
      for (std::size_t i = 0; i < x.size(); ++i) out[i] = r.NodeRefValue(x[i], Child(q, i), NodeTypes::Undefined, "");
    };
    for (const auto& f : F::NodeNodeRefs())
      h[f.name] = [&f](Reader& r, const json& x, const std::string& q) {
        (*r.curNode_->m).*f.member = r.NodeRefValue(x, q, f.required, f.name);
      };
    for (const auto& f : F::NodeLinkRefs())
      h[f.name] = [&f](Reader& r, const json& x, const std::string& q) { (*r.curNode_->m).*f.member = r.LinkRefValue(x, q); };
    for (const auto& f : F::NodeWatchArrays())
      h[f.name] = [&f](Reader& r, const json& x, const std::string& q) {
        // As with the return targets, slots past the end of the list are not cleared.
        auto& out = (*r.curNode_->m).*f.member;
        if (!r.IsArray(x, q, kWatchSlots)) return;
        for (std::size_t i = 0; i < x.size(); ++i) out[i] = r.LinkRefValue(x[i], Child(q, i));
      };
    h["efft"] = [](Reader& r, const json& x, const std::string& q) {
      r.ReadFloatMatrix(x, q, r.curNode_->m->efft, F::RangeOf("/nodes/*/efft/*/*"));
    };
    h["demd"] = [](Reader& r, const json& x, const std::string& q) {
      r.ReadFloatMatrix(x, q, r.curNode_->m->demd, F::RangeOf("/nodes/*/demd/*/*"));
    };
    h["hydTable"] = [](Reader& r, const json& x, const std::string& q) { r.curNode_->m->hydTable = r.TableRef(x, q); };
    h["pumpLagi"] = [](Reader& r, const json& x, const std::string& q) {
      // The path prefix ends in a slash because ReadLagList appends the field names to it to find
      // their ranges.
      r.ReadLagList(x, q, r.curNode_->m->pumpLagi, "/nodes/*/pumpLagi/*/");
    };
    h["infLagi"] = [](Reader& r, const json& x, const std::string& q) {
      r.ReadLagList(x, q, r.curNode_->m->infLagi, "/nodes/*/infLagi/*/");
    };
    h["resBalance"] = [](Reader& r, const json& x, const std::string& q) {
      // Null leaves the node without a balance record, while an empty object {} installs one with
      // empty lists.
      if (x.is_null()) return;
      if (!r.IsObject(x, q)) return;
      auto rb = std::make_unique<ResBalance>();
      Handlers bh;
      bh["incrPriorities"] = [&rb](Reader& rr, const json& y, const std::string& qq) {
        if (!rr.IsArray(y, qq)) return;
        const F::Range& range = F::RangeOf("/nodes/*/resBalance/incrPriorities/*");
        // An unreadable entry is stored as 0 instead of being skipped, so the entries after it
        // keep their index.
        for (std::size_t i = 0; i < y.size(); ++i) rb->incrPriorities.push_back(rr.Int32(y[i], Child(qq, i), range).value_or(0));
      };
      bh["targetPercentages"] = [&rb](Reader& rr, const json& y, const std::string& qq) {
        if (!rr.IsArray(y, qq)) return;
        const F::Range& range = F::RangeOf("/nodes/*/resBalance/targetPercentages/*");
        for (std::size_t i = 0; i < y.size(); ++i) rb->targetPercentages.push_back(rr.Float(y[i], Child(qq, i), range).value_or(0));
      };
      bh["PercentBasedOnMaxCapacity"] = [&rb](Reader& rr, const json& y, const std::string& qq) {
        rb->PercentBasedOnMaxCapacity = rr.Bool(y, qq).value_or(false);
      };
      r.Dispatch(x, q, bh);
      // Ownership moves to the node only after Dispatch, since the handlers above write through
      // rb.
      r.curNode_->m->resBalance = std::move(rb);
    };
    h["PartialFlows"] = [](Reader& r, const json& x, const std::string& q) {
      if (x.is_null()) return;
      if (!r.IsArray(x, q)) return;
      // An empty array installs an empty vector, which differs from null, where the pointer is
      // left alone.
      auto pf = std::make_shared<std::vector<std::int32_t>>();
      const F::Range& range = F::RangeOf("/nodes/*/PartialFlows/*");
      for (std::size_t i = 0; i < x.size(); ++i) pf->push_back(r.Int32(x[i], Child(q, i), range).value_or(0));
      r.curNode_->m->PartialFlows = std::move(pf);
    };
    for (const auto& f : F::NodeSeries())
      h[f.name] = [&f](Reader& r, const json& x, const std::string& q) {
        r.ReadSeries(x, q, (*r.curNode_->m).*f.member, f.isFloat, f.range);
      };
    return h;
  }();
  return handlers;
}

// Appends one record per object entry to a singly linked list, in file order, and hands the list
// over through head. Entries that are not objects are reported and skipped: with A, 7, B the head
// is A and A's next is B. If no entry is an object, head is not touched.
void Reader::ReadLagList(const json& v, const std::string& p, LagInfo*& head, const std::string& where) {
  const F::Range& percent = F::RangeOf(where + "percent");
  const F::Range& numLags = F::RangeOf(where + "numLags");
  const F::Range& data = F::RangeOf(where + "lagInfoData/*");
  if (!IsArray(v, p)) return;
  LagInfo* tail = nullptr;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::string q = Child(p, i);
    if (!IsObject(v[i], q)) continue;
    auto* e = new LagInfo();
    // The record is linked in before its fields are read, so it belongs to the list even if some
    // of them turn out bad.
    if (tail) tail->next = e;
    else head = e;
    tail = e;
    if (!v[i].contains("location")) Err(q, Msg::MissingField("location"));
    // Unlike the static tables, this one is rebuilt for each entry, because its handlers capture
    // the record e.
    Handlers h;
    h["location"] = [e](Reader& r, const json& x, const std::string& qq) {
      // Null gets its own error here because a lag record needs a location, while other node
      // references hand null on to NodeRefValue.
      if (x.is_null()) r.Err(qq, Msg::WrongType("a node name", "null"));
      else e->location = r.NodeRefValue(x, qq, NodeTypes::Undefined, "");
    };
    h["percent"] = [e, &percent](Reader& r, const json& x, const std::string& qq) {
      // An unreadable percent falls back to 1, not to 0 as the other numbers do.
      e->percent = r.Float(x, qq, percent).value_or(1.0f);
    };
    h["numLags"] = [e, &numLags](Reader& r, const json& x, const std::string& qq) {
      e->numLags = r.Int32(x, qq, numLags).value_or(0);
    };
    h["lagInfoData"] = [e, &data](Reader& r, const json& x, const std::string& qq) {
      if (!r.IsArray(x, qq, F::kLagRecordFactors)) return;
      for (std::size_t k = 0; k < x.size(); ++k) e->lagInfoData.push_back(r.Float(x[k], Child(qq, k), data).value_or(0));
    };
    Dispatch(v[i], q, h);
  }
}

void Reader::ReadNode(const json& v, const std::string& p, Node& n) {
  curNode_ = &n;
  Dispatch(v, p, NodeHandlers());
  curNode_ = nullptr;
  // The checks compare fields with one another, so they have to wait until every key has been
  // read, whatever its order in the file.
  CheckNode(p, n);
}

void Reader::CheckNode(const std::string& p, const Node& n) {
  const Mnode& m = *n.m;
  if (n.NodeType() == NodeTypes::Reservoir) {
    // Equal volumes pass. Only reservoirs are held to these limits; other node types may carry any
    // volumes here.
    if (m.min_volume > m.max_volume)
      Err(Child(p, "min_volume"), "min_volume " + std::to_string(m.min_volume) + " is above max_volume " + std::to_string(m.max_volume));
    if (m.starting_volume > m.max_volume)
      Err(Child(p, "starting_volume"),
          "starting_volume " + std::to_string(m.starting_volume) + " is above max_volume " + std::to_string(m.max_volume));
  }
  // The engine reads the entry of state 0 at least.
  if (m.demr.empty()) Err(Child(p, "demr"), "needs at least one entry (the priority of state 0)");
  if (m.priority.empty()) Err(Child(p, "priority"), "needs at least one entry (the priority of state 0)");
  // The area-capacity-elevation table and the tailwater table are parallel columns.
  auto sameLength = [&](const char* key, std::size_t got, const char* baseKey, std::size_t want, bool optional) {
    // An optional column may be left out entirely, but once it has entries it must match in full.
    if (got == want || (optional && got == 0)) return;
    Err(Child(p, key), std::string(key) + " has " + std::to_string(got) + " entries; " + baseKey + " has " + std::to_string(want));
  };
  // The longest of the three columns sets the expected length, so errors fall on the shorter ones.
  // With 5, 5 and 4 entries, only epoints is reported; with all three empty, zero rows are
  // expected and they pass.
  const std::size_t rows = std::max({m.apoints.size(), m.cpoints.size(), m.epoints.size()});
  sameLength("apoints", m.apoints.size(), "the area-capacity-elevation table", rows, false);
  sameLength("cpoints", m.cpoints.size(), "the area-capacity-elevation table", rows, false);
  sameLength("epoints", m.epoints.size(), "the area-capacity-elevation table", rows, false);
  sameLength("hpoints", m.hpoints.size(), "the area-capacity-elevation table", rows, true);
  // Here flowpts sets the length, so an error is always placed on twelevpts.
  sameLength("twelevpts", m.twelevpts.size(), "flowpts", m.flowpts.size(), false);
  // Heads and flows without efficiencies would give no power without a word.
  if (!m.efft.empty() || (!m.ht.empty() && !m.qt.empty())) {
    if (m.efft.empty() || static_cast<std::size_t>(m.efft.Rows()) != m.ht.size() ||
        static_cast<std::size_t>(m.efft.Cols()) != m.qt.size())
      Err(Child(p, "efft"), "efft is " + std::to_string(m.efft.Rows()) + " x " + std::to_string(m.efft.Cols()) +
                                "; it needs one row per head (ht) and one column per flow (qt): " + std::to_string(m.ht.size()) +
                                " x " + std::to_string(m.qt.size()));
  }
}

}  // namespace Kwe::Fluvix::FluvixModel::ModelReading
