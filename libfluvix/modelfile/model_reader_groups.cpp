// Reading the model file's reservoir groups: mothers, their children and their accounts.

#include "libfluvix/modelfile/model_reader_internal.h"

namespace Kwe::Fluvix::FluvixModel::ModelReading {

// For each group the handlers fill mother, children and bad through Dispatch; the nodes are linked
// only after the whole group has been read without a fault in its members.
void Reader::ReadGroups(const json& v, const std::string& p) {
  if (!IsArray(v, p)) return;
  // Shared by all groups, so it catches a reservoir in two groups as well as one named twice in
  // the same group.
  std::unordered_map<Node*, std::string> member;  // reservoir -> where it joined a group
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::string q = Child(p, i);
    if (!IsObject(v[i], q)) continue;
    Node* mother = nullptr;
    std::vector<Node*> children;
    bool bad = false;
    auto join = [&](Node* n, const std::string& where) {
      // emplace keeps an existing entry, so it->second is still the place of the first use.
      auto [it, fresh] = member.emplace(n, where);
      if (!fresh) {
        Err(where, "reservoir " + Msg::Quoted(n->name) + " is already in a group (at " + it->second + ")");
        bad = true;
        return false;
      }
      return true;
    };
    Handlers h;
    h["mother"] = [&](Reader& r, const json& x, const std::string& qq) {
      // NodeRefValue takes null as "none" without an error, so it must be refused here.
      if (x.is_null()) {
        r.Err(qq, Msg::WrongType("a reservoir name", "null"));
        bad = true;
        return;
      }
      mother = r.NodeRefValue(x, qq, NodeTypes::Reservoir, "group members are reservoirs");
      if (!mother || !join(mother, qq)) {
        mother = nullptr;
        bad = true;
      }
    };
    h["children"] = [&](Reader& r, const json& x, const std::string& qq) {
      if (!r.IsArray(x, qq)) {
        bad = true;
        return;
      }
      // This does not set bad; the children.empty() test below drops the group.
      if (x.empty()) r.Err(qq, "a group needs at least one child");
      for (std::size_t k = 0; k < x.size(); ++k) {
        const std::string qk = Child(qq, k);
        Node* c = x[k].is_null() ? nullptr : r.NodeRefValue(x[k], qk, NodeTypes::Reservoir, "group members are reservoirs");
        if (x[k].is_null()) r.Err(qk, Msg::WrongType("a reservoir name", "null"));
        if (!c || !join(c, qk)) {
          bad = true;
          // Goes on with the remaining children, so that one pass reports all the bad ones.
          continue;
        }
        children.push_back(c);
      }
    };
    // Dispatch visits just the keys that are present, so missing ones are looked for here.
    if (!v[i].contains("mother")) Err(q, Msg::MissingField("mother"));
    if (!v[i].contains("children")) Err(q, Msg::MissingField("children"));
    Dispatch(v[i], q, h);
    if (bad || !mother || children.empty()) continue;
    // The mother leads the ring, followed by her children in the order given.
    mother->myMother = nullptr;
    mother->parentFlag = true;
    mother->numChildren = static_cast<std::int32_t>(children.size());
    // Links a ring in both directions: for mother M with children A and B, RESnext runs M, A, B, M
    // and RESprev the other way.
    Node* prev = mother;
    for (Node* c : children) {
      c->myMother = mother;
      c->parentFlag = false;
      c->numChildren = 0;
      prev->RESnext = c;
      c->RESprev = prev;
      prev = c;
    }
    prev->RESnext = mother;
    mother->RESprev = prev;
    // The mother's starting volume is the whole reservoir; her own part is what her children do not hold.
    std::int64_t held = 0;
    // Children starting with 300 and 400 hold 700: a mother with 600 is an error, 700 is accepted,
    // and 1000 leaves 300 as her own part. The error points at the mother's node entry, where the
    // value is written, not at the group.
    for (const Node* c : children) held += c->m->starting_volume;
    if (held > mother->m->starting_volume)
      Err(Child(nodePointer_[mother->name], "starting_volume"),
          "starting_volume " + std::to_string(mother->m->starting_volume) + " is below what her children start with (" +
              std::to_string(held) + "): a mother's starting_volume is the water of the whole reservoir, her children's included");
  }
}

}  // namespace Kwe::Fluvix::FluvixModel::ModelReading
