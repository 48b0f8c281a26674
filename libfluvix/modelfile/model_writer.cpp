// Writing a model file. The tree is built in the order a reader expects (identity, settings,
// time, then the network) and printed with short arrays and series rows on one line each, so
// that saved files stay readable and diff well.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "libfluvix/modelfile/model_file.h"
#include "libfluvix/modelfile/model_file_fields.h"
#include "libfluvix/modelfile/model_file_messages.h"

namespace Kwe::Fluvix::FluvixModel {

using ojson = nlohmann::ordered_json;
namespace F = ModelFileFields;

namespace {

// ---- Printing -----------------------------------------------------------------------------------

constexpr std::size_t kLineWidth = 100;

// The loop variable is unsigned so that the bytes of multi-byte UTF-8 characters, 0x80 and up,
// compare as above 0x20 and pass through unescaped. With a plain signed char they would be
// negative and land in the control-character branch.
void AppendString(std::string& out, const std::string& s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          static const char* hex = "0123456789abcdef";
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// Every real number of the model is a 32-bit float: print the shortest text that reads back to
// the same float, falling back to the exact double when a reader's double rounding could differ.
void AppendFloat(std::string& out, double d) {
  // Values made by FloatValue are floats widened to double, so narrowing them here gives back the
  // very float they came from.
  const float f = static_cast<float>(d);
  char buf[64];
  // to_chars without a format picks the shortest round-trip text and ignores the locale: 0.1f
  // prints as 0.1, where its double value would print as 0.10000000149011612. It writes no
  // terminating zero, so the string is cut at r.ptr.
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  std::string s(buf, r.ptr);
  // This replays a reader that parses to double first and narrows afterwards. Those two roundings
  // can end on a neighbouring float, and then the longer double text is used instead.
  if (static_cast<float>(std::strtod(s.c_str(), nullptr)) != f) {
    r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(f));
    s.assign(buf, r.ptr);
  }
  // Keep the number a float in JSON terms so that readers see a real number.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  out += s;
}

// Strings, booleans and null count as scalars here, just as numbers do.
bool IsScalar(const ojson& v) { return !v.is_array() && !v.is_object(); }

// Stops early once out is longer than limit: the caller only wants to know whether v fits a line.
void AppendCompact(std::string& out, const ojson& v, std::size_t limit = SIZE_MAX) {
  // The limit is compared with the whole of out, not with what this call added, so a caller that
  // passes one must start from an empty string, as AppendPretty does.
  if (v.is_object()) {
    out += '{';
    bool first = true;
    // When the limit ends this loop, the brackets are still closed and the text looks complete
    // although members are missing. Its size is above the limit by then, which is how the caller
    // knows to discard it.
    for (auto it = v.begin(); it != v.end() && out.size() <= limit; ++it) {
      if (!first) out += ", ";
      first = false;
      AppendString(out, it.key());
      out += ": ";
      AppendCompact(out, *it, limit);
    }
    out += '}';
  } else if (v.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < v.size() && out.size() <= limit; ++i) {
      if (i) out += ", ";
      AppendCompact(out, v[i], limit);
    }
    out += ']';
  } else if (v.is_string()) {
    AppendString(out, v.get_ref<const std::string&>());
  } else if (v.is_number_float()) {
    AppendFloat(out, v.get<double>());
  } else {
    // Integers, booleans and null have one plain spelling, so the library's own output serves.
    out += v.dump();
  }
}

// Appends v at the current position: the caller has already written the indent and any key. The
// indent argument is the column of the closing bracket, and members go two columns further in. A
// value is first tried on one line and broken up only if that fails, so nested values get the same
// chance at each level.
void AppendPretty(std::string& out, const ojson& v, std::size_t indent) {
  // Anything that fits in 80 columns after its indent goes on one line.
  const std::size_t fits = indent < kLineWidth - 20 ? kLineWidth - 20 - indent : 0;
  // At indent 4 the budget is 76 characters; from indent 80 on it is 0, the test above keeping the
  // unsigned subtraction from wrapping. The width of a key before the value is not counted.
  std::string compact;
  AppendCompact(compact, v, fits);
  // A scalar may exceed the budget and still be whole, because AppendCompact checks its limit only
  // between the members of arrays and objects. Empty containers are likewise complete as [] or {},
  // even with a budget of 0.
  if (IsScalar(v) || compact.size() <= fits || (v.is_array() && v.empty()) || (v.is_object() && v.empty())) {
    out += compact;
    return;
  }
  const std::string pad(indent + 2, ' ');
  if (v.is_array()) {
    // One nested array or object is enough to choose the layout with one element per line.
    bool allScalar = true;
    for (const auto& e : v) allScalar = allScalar && IsScalar(e);
    out += "[\n" + pad;
    if (allScalar) {
      // Long number lists fill lines rather than taking one line per number.
      std::size_t col = pad.size();
      for (std::size_t i = 0; i < v.size(); ++i) {
        std::string item;
        AppendCompact(item, v[i]);
        if (i) {
          out += ',';
          // The 2 stands for the space before the item and the comma after it. With a pad of 4 and
          // items of four characters, col is 99 after the sixteenth, and 99 + 4 + 2 passes 100, so
          // the seventeenth starts a new line. An item longer than the line is still written
          // whole.
          if (col + item.size() + 2 > kLineWidth) {
            out += "\n" + pad;
            col = pad.size();
          } else {
            out += ' ';
            ++col;
          }
        }
        out += item;
        // The extra 1 reserves the comma that follows the item, written on the next pass.
        col += item.size() + 1;
      }
    } else {
      // Each element goes back through AppendPretty, so a short series row stays on one line while
      // a large node object opens up.
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ",\n" + pad;
        AppendPretty(out, v[i], indent + 2);
      }
    }
    out += "\n" + std::string(indent, ' ') + "]";
    return;
  }
  out += "{\n";
  bool first = true;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!first) out += ",\n";
    first = false;
    out += pad;
    AppendString(out, it.key());
    out += ": ";
    AppendPretty(out, *it, indent + 2);
  }
  out += "\n" + std::string(indent, ' ') + "}";
}

// ---- Building the tree ----------------------------------------------------------------------

const char* NodeTypeMember(NodeTypes t) {
  switch (t) {
    case NodeTypes::Reservoir: return "Reservoir";
    case NodeTypes::NonStorage: return "NonStorage";
    case NodeTypes::Demand: return "Demand";
    case NodeTypes::Sink: return "Sink";
    // A value outside the four kinds gives null, which NodeObject turns into an error instead of
    // writing a made-up name.
    default: return nullptr;
  }
}

// Widening float to double is exact. It also makes the JSON value a floating-point number, the
// kind that AppendCompact sends to AppendFloat and FindNonFinite inspects; an integer value would
// miss both.
ojson FloatValue(float f) { return ojson(static_cast<double>(f)); }

// Turns one model into a JSON tree and its text. Problems are collected in errors_ while building
// goes on, so one run reports as many as it can, and text is produced only when there are none.
// Write fills the name maps and nodes_ first, since the other methods look names up in them. An
// instance serves for one Write call, which moves errors_ out and leaves nodes_ filled. The model
// is held by reference and must outlive the writer.
class Writer {
 public:
  explicit Writer(const Model& m) : model_(m) {}
  ModelWriteResult Write();

 private:
  // The pointer is the place in the JSON tree, such as /nodes/3/name. The file name stays empty,
  // as the writer does not know it; SaveModelFile fills it in.
  void Err(const std::string& pointer, const std::string& message) {
    errors_.push_back(ModelFileError{"", pointer, message, 0, 0});
  }

  // Writes the fields of a record that a table describes, leaving out those equal to the table's
  // default. The member pointer is a variant, and std::visit instantiates the lambda once per
  // member type, so each field is compared and stored according to its own type. A new field needs
  // an entry in its table, not code here.
  template <class R>
  void PutScalars(ojson& o, const std::vector<F::Scalar<R>>& fields, const R& rec) {
    for (const auto& f : fields) {
      std::visit(
          [&](auto member) {
            const auto& v = rec.*member;
            using T = std::remove_cvref_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
              if (!v.empty()) o[f.name] = v;
            } else if constexpr (std::is_same_v<T, bool>) {
              // The table keeps defaults as numbers, so for a bool any nonzero default means true.
              if (v != (f.def != 0)) o[f.name] = v;
            } else if constexpr (std::is_same_v<T, float>) {
              if (static_cast<double>(v) != f.def) o[f.name] = FloatValue(v);
            } else {
              if (static_cast<double>(v) != f.def) o[f.name] = static_cast<std::int64_t>(v);
            }
          },
          f.member);
    }
  }
  // Like PutScalars for lists: a list is left out only when it has the default's length and the
  // same elements. One that was emptied although its default has entries is therefore written as
  // [].
  template <class R>
  void PutLists(ojson& o, const std::vector<F::List<R>>& fields, const R& rec) {
    for (const auto& f : fields) {
      std::visit(
          [&](auto member) {
            const auto& v = rec.*member;
            bool isDefault = v.size() == f.def.size();
            for (std::size_t i = 0; isDefault && i < v.size(); ++i) isDefault = static_cast<double>(v[i]) == f.def[i];
            if (isDefault) return;
            ojson a = ojson::array();
            for (auto x : v) {
              if constexpr (std::is_same_v<std::remove_cvref_t<decltype(x)>, float>) a.push_back(FloatValue(x));
              else a.push_back(static_cast<std::int64_t>(x));
            }
            o[f.name] = std::move(a);
          },
          f.member);
    }
  }
  // Fixed arrays are written up to their last entry that differs from the fill value.
  template <std::size_t N>
  void PutFixedFloats(ojson& o, const char* key, const std::array<float, N>& v, float fill) {
    // Only the tail is trimmed, because an entry's position is its meaning. With fill 1, the
    // values 0.5, 1, 0.25, 1, 1 become [0.5, 1.0, 0.25], and an array holding nothing but the fill
    // gives no key.
    std::size_t n = N;
    while (n > 0 && v[n - 1] == fill) --n;
    if (n == 0) return;
    ojson a = ojson::array();
    for (std::size_t i = 0; i < n; ++i) a.push_back(FloatValue(v[i]));
    o[key] = std::move(a);
  }
  // Writes one inner array per row, with no default check: callers that want a default matrix left
  // out test for it themselves.
  void PutMatrix(ojson& o, const char* key, const Array2D<float>& m) {
    ojson a = ojson::array();
    for (int r = 0; r < m.Rows(); ++r) {
      ojson row = ojson::array();
      for (int c = 0; c < m.Cols(); ++c) row.push_back(FloatValue(m(r, c)));
      a.push_back(std::move(row));
    }
    o[key] = std::move(a);
  }

  // Null stays null without an error, so callers for which a missing node is wrong must check that
  // themselves. The lookup goes by address and does not dereference the pointer, so a node that is
  // not in this model's list is reported rather than read.
  ojson NodeName(const Node* n, const std::string& pointer) {
    if (!n) return nullptr;
    auto it = nodeNames_.find(n);
    if (it == nodeNames_.end()) {
      Err(pointer, "refers to a node that is not part of this model");
      return nullptr;
    }
    return it->second;
  }
  ojson LinkName(const Link* l, const std::string& pointer) {
    if (!l) return nullptr;
    auto it = linkNames_.find(l);
    if (it == linkNames_.end()) {
      Err(pointer, "refers to a link that is not part of this model");
      return nullptr;
    }
    return it->second;
  }
  template <std::size_t N, class T, class Namer>
  void PutRefArray(ojson& o, const char* key, const std::array<T*, N>& v, const std::string& p, Namer namer) {
    // Trailing nulls are dropped but inner ones kept, so that later entries hold their index: A,
    // null, B, null becomes ["A", null, "B"].
    std::size_t n = N;
    while (n > 0 && v[n - 1] == nullptr) --n;
    if (n == 0) return;
    ojson a = ojson::array();
    for (std::size_t i = 0; i < n; ++i) a.push_back(namer(v[i], p + "/" + key + "/" + std::to_string(i)));
    o[key] = std::move(a);
  }
  // Table numbers count from 1, so number 2 is HydStateTables[1]. 0 means no table, and callers
  // must sort it out beforehand, as both do.
  ojson TableRef(std::int32_t t, const std::string& p) {
    const auto count = static_cast<std::int32_t>(model_.HydStateTables.size());
    if (t < 0 || t > count) {
      Err(p, "hydrologic state table " + std::to_string(t) + " does not exist (the model has " + std::to_string(count) + ")");
      return t;
    }
    const std::string& name = model_.HydStateTables[static_cast<std::size_t>(t - 1)].TableName;
    // A name is written only if it identifies one table. When two tables share a name, or the
    // table has none, the number is written instead.
    if (!name.empty() && tableNameCount_[name] == 1) return name;
    return t;
  }

  void PutSeries(ojson& o, const char* key, const TimeSeries& ts);
  ojson LagList(const LagInfo* head, const std::string& p);
  ojson NodeObject(const Node& n, const std::string& p);
  ojson LinkObject(const Link& l, const std::string& p);
  ojson Groups();

  const Model& model_;
  std::vector<ModelFileError> errors_;
  // Filled in Write before any object is built; a node counts as part of the model exactly when it
  // is a key here.
  std::unordered_map<const Node*, std::string> nodeNames_;
  std::unordered_map<const Link*, std::string> linkNames_;
  // How many tables bear each non-empty name, so that TableRef can tell unique names from shared
  // ones.
  std::unordered_map<std::string, int> tableNameCount_;
  std::vector<const Node*> nodes_;  // by number
};

// Writes a series in one of two forms: a bare array of rows when the settings are what the rows
// imply, or an object with the differing settings and the rows.
void Writer::PutSeries(ojson& o, const char* key, const TimeSeries& ts) {
  const SeriesTable& t = ts.GetDataTable();
  const int rows = t.RowCount();
  const int states = t.ValueColumnCount();
  // The start date anchors the derived VariesByYear: with data starting on 1980-01-01, a last row
  // on 1981-01-01 does not count as varying by year, one on 1981-01-02 does.
  const Date start = model_.TimeStepManager->dataStartDate;
  // What a reader derives from the rows; only a different setting is written.
  const bool derivedVby = rows > 0 && t.GetDate(rows - 1) > start.AddYears(1);
  const bool derivedMulti = rows > 0 && states > 1;
  // An empty series with plain settings gets no key. If it has units or a flag set, it goes on and
  // is written as an object with an empty rows array, so that the setting is not lost.
  if (rows == 0 && ts.units.empty() && !ts.Interpolate && !ts.VariesByYear && !ts.MultiColumn) return;
  ojson data = ojson::array();
  for (int r = 0; r < rows; ++r) {
    // A row is its date followed by one value per column, for instance ["1980-01-01", 5.0, 7.5].
    ojson row = ojson::array();
    row.push_back(t.GetDate(r).ToIsoString());
    for (int s = 0; s < states; ++s) {
      if (ts.IsFloatType) row.push_back(FloatValue(t.GetFloat(r, s)));
      else row.push_back(static_cast<std::int64_t>(t.GetInt(r, s)));
    }
    data.push_back(std::move(row));
  }
  if (ts.units.empty() && !ts.Interpolate && ts.VariesByYear == derivedVby && ts.MultiColumn == derivedMulti) {
    o[key] = std::move(data);
    return;
  }
  ojson s = ojson::object();
  if (!ts.units.empty()) s["units"] = ts.units;
  if (ts.Interpolate) s["Interpolate"] = true;
  // The flag is written whenever it disagrees with the rows, false included: a series spanning two
  // years with VariesByYear off needs an explicit false.
  if (ts.VariesByYear != derivedVby) s["VariesByYear"] = ts.VariesByYear;
  if (ts.MultiColumn != derivedMulti) s["MultiColumn"] = ts.MultiColumn;
  s["rows"] = std::move(data);
  o[key] = std::move(s);
}

// Flattens the linked list into an array in list order; a null head gives an empty array. percent
// is left out at 1 and numLags at 0.
ojson Writer::LagList(const LagInfo* head, const std::string& p) {
  ojson a = ojson::array();
  int i = 0;
  for (const LagInfo* e = head; e; e = e->next, ++i) {
    const std::string q = p + "/" + std::to_string(i);
    ojson o = ojson::object();
    // NodeName accepts null silently, so the missing location has to be reported here.
    if (!e->location) Err(q + "/location", "a lag entry has no location");
    o["location"] = NodeName(e->location, q + "/location");
    if (e->percent != 1.0f) o["percent"] = FloatValue(e->percent);
    if (e->numLags != 0) o["numLags"] = e->numLags;
    if (!e->lagInfoData.empty()) {
      ojson d = ojson::array();
      for (float f : e->lagInfoData) d.push_back(FloatValue(f));
      o["lagInfoData"] = std::move(d);
    }
    a.push_back(std::move(o));
  }
  return a;
}

// Builds one entry of the nodes array. The argument p is its place in the document and prefixes
// the error pointers. The node must have its m record, which is dereferenced without a test.
ojson Writer::NodeObject(const Node& n, const std::string& p) {
  ojson o = ojson::object();
  o["name"] = n.name;
  const char* type = NodeTypeMember(n.NodeType());
  if (!type) Err(p + "/type", "node type " + std::to_string(n.type) + " is not a node type");
  // The empty string only fills the slot: the error just added keeps the document from being
  // printed.
  o["type"] = type ? type : "";
  if (!n.description.empty()) o["description"] = n.description;
  const Mnode& m = *n.m;
  PutScalars(o, F::NodeScalars(), m);
  PutLists(o, F::NodeLists(), m);
  for (const auto& f : F::NodeMonthly()) PutFixedFloats(o, f.name, m.*f.member, f.fill);
  // An efft of 0 by 0 and a demd equal to a new 1 by 12 array are the defaults, and are left out.
  if (!(m.efft.Rows() == 0 && m.efft.Cols() == 0)) PutMatrix(o, "efft", m.efft);
  if (!(m.demd == Array2D<float>(1, 12))) PutMatrix(o, "demd", m.demd);
  PutRefArray(o, "idstrmx", m.idstrmx, p, [this](const Node* x, const std::string& q) { return NodeName(x, q); });
  // Trimmed on its own, so it can be shorter than idstrmx: three downstream nodes with fractions
  // 0.5, 1, 1 give three names but a single fraction.
  PutFixedFloats(o, "idstrmfraction", m.idstrmfraction, 1.0f);
  for (const auto& f : F::NodeNodeRefs())
    if (m.*f.member) o[f.name] = NodeName(m.*f.member, p + "/" + f.name);
  for (const auto& f : F::NodeLinkRefs())
    if (m.*f.member) o[f.name] = LinkName(m.*f.member, p + "/" + f.name);
  PutFixedFloats(o, "watchFactors", m.watchFactors, 1.0f);
  for (const auto& f : F::NodeWatchArrays())
    PutRefArray(o, f.name, (m.*f.member).View(), p, [this](const Link* x, const std::string& q) { return LinkName(x, q); });
  if (m.hydTable != 0) o["hydTable"] = TableRef(m.hydTable, p + "/hydTable");
  if (m.pumpLagi) o["pumpLagi"] = LagList(m.pumpLagi, p + "/pumpLagi");
  if (m.infLagi) o["infLagi"] = LagList(m.infLagi, p + "/infLagi");
  // Both lists are written in full once the record exists, even when empty, so that its presence
  // survives.
  if (m.resBalance) {
    ojson b = ojson::object();
    ojson pr = ojson::array(), pc = ojson::array();
    for (auto x : m.resBalance->incrPriorities) pr.push_back(x);
    for (auto x : m.resBalance->targetPercentages) pc.push_back(FloatValue(x));
    b["incrPriorities"] = std::move(pr);
    b["targetPercentages"] = std::move(pc);
    if (m.resBalance->PercentBasedOnMaxCapacity) b["PercentBasedOnMaxCapacity"] = true;
    o["resBalance"] = std::move(b);
  }
  // An absent list and an empty one differ: the first gives no key, the second [].
  if (m.PartialFlows) {
    ojson a = ojson::array();
    for (auto x : *m.PartialFlows) a.push_back(x);
    o["PartialFlows"] = std::move(a);
  }
  for (const auto& f : F::NodeSeries()) PutSeries(o, f.name, m.*f.member);
  const Gnode& g = n.Graphics();
  // A default-constructed Gnode is the yardstick, so the defaults are stated in one place, its own
  // definition, and the graphics object appears only if something differs from it.
  const Gnode dg;
  ojson go = ojson::object();
  if (!(g.point == dg.point)) go["point"] = ojson::array({FloatValue(g.point.x), FloatValue(g.point.y)});
  if (!(g.labelsize == dg.labelsize))
    go["labelsize"] = ojson::array({FloatValue(g.labelsize.width), FloatValue(g.labelsize.height)});
  if (g.visible != dg.visible) go["visible"] = g.visible;
  if (g.storageRightReservoir != dg.storageRightReservoir) go["storageRightReservoir"] = g.storageRightReservoir;
  if (g.defaultLabel != dg.defaultLabel) go["defaultLabel"] = g.defaultLabel;
  if (g.labelVisible != dg.labelVisible) go["labelVisible"] = g.labelVisible;
  if (!go.empty()) o["graphics"] = std::move(go);
  return o;
}

// Builds one entry of the links array, on the same pattern as NodeObject: l.m must be set, and
// values at their default are left out.
ojson Writer::LinkObject(const Link& l, const std::string& p) {
  ojson o = ojson::object();
  o["name"] = l.name;
  // A missing end is an error for a link, though NodeName would pass it as null. An end that is
  // set but unknown to the model is reported by NodeName itself.
  if (!l.from || !l.to) Err(p, "link " + ModelFileMessages::Quoted(l.name) + " is not connected at both ends");
  o["from"] = NodeName(l.from, p + "/from");
  o["to"] = NodeName(l.to, p + "/to");
  if (!l.description.empty()) o["description"] = l.description;
  if (l.type != 0) o["type"] = l.type;
  if (l.IsAccrualLink) o["IsAccrualLink"] = true;
  const Mlink& m = *l.m;
  PutScalars(o, F::LinkScalars(), m);
  PutLists(o, F::LinkLists(), m);
  if (m.returnNode) o["returnNode"] = NodeName(m.returnNode, p + "/returnNode");
  for (const auto& f : F::LinkLinkRefs())
    if (m.*f.member) o[f.name] = LinkName(m.*f.member, p + "/" + f.name);
  // The size is asked for only once the array is allocated. Trailing zeros are then dropped, so
  // 0.6, 0.4, 0, 0 becomes two entries and a list of zeros gives no key.
  std::size_t lags = m.lagfactors.allocated() ? m.lagfactors.size() : 0;
  while (lags > 0 && m.lagfactors[lags - 1] == 0.0f) --lags;
  if (lags > 0) {
    ojson a = ojson::array();
    for (std::size_t i = 0; i < lags; ++i) a.push_back(FloatValue(m.lagfactors[i]));
    o["lagfactors"] = std::move(a);
  }
  // The minimum date stands for no date and is left out.
  if (!m.waterRightsDate.IsMin()) o["waterRightsDate"] = m.waterRightsDate.ToIsoString();
  {
    std::size_t n = m.rentLimit.size();
    while (n > 0 && m.rentLimit[n - 1] == 0) --n;
    if (n > 0) {
      ojson a = ojson::array();
      for (std::size_t i = 0; i < n; ++i) a.push_back(m.rentLimit[i]);
      o["rentLimit"] = std::move(a);
    }
  }
  if (m.hydTable != 0) o["hydTable"] = TableRef(m.hydTable, p + "/hydTable");
  // A one-row capacity series is the file's constant capacity; the stored Mlink.maxConstant is
  // the builder's working value (it derives it from the series) and is not written.
  const SeriesTable& cap = m.maxVariable.GetDataTable();
  // A plain number has no room for units, flags or a date, so each condition is needed: a single
  // row dated after the data start, for example, must stay a series or its date would be lost.
  if (cap.RowCount() == 1 && cap.ValueColumnCount() == 1 && cap.GetDate(0) == model_.TimeStepManager->dataStartDate &&
      m.maxVariable.units.empty() && !m.maxVariable.Interpolate &&
      !m.maxVariable.VariesByYear && !m.maxVariable.MultiColumn)
    o["maxConstant"] = static_cast<std::int64_t>(cap.GetInt(0, 0));
  else
    PutSeries(o, "maxVariable", m.maxVariable);
  const Glink& g = l.Graphics();
  ojson go = ojson::object();
  if (!g.points.empty()) {
    ojson a = ojson::array();
    for (const auto& pt : g.points) a.push_back(ojson::array({FloatValue(pt.x), FloatValue(pt.y)}));
    go["points"] = std::move(a);
  }
  if (!g.visible) go["visible"] = false;
  if (!go.empty()) o["graphics"] = std::move(go);
  return o;
}

// Groups are read back from the rings: a reservoir without a mother whose ring holds others
// leads a group; every other member must name it as mother. Any other state of the group
// fields has no file form and is an error.
ojson Writer::Groups() {
  ojson groups = ojson::array();
  // Nodes accounted for by a ring. The second pass looks at those not in it.
  std::unordered_map<const Node*, bool> inGroup;
  for (const Node* n : nodes_) {
    // The walk starts at possible mothers only: nodes with no mother of their own whose ring leads
    // to another node. Starting from children as well would visit the same ring several times.
    if (n->myMother || !n->RESnext || n->RESnext == n) continue;
    ojson children = ojson::array();
    int count = 0;
    bool ok = true;
    for (const Node* c = n->RESnext; c && c != n; c = c->RESnext) {
      // The count bounds the walk when a damaged ring never returns to n. With three nodes linked
      // A to B to C and back to B, the fourth step exceeds the node count and ends the loop.
      if (++count > static_cast<int>(nodes_.size()) || c->myMother != n || c->parentFlag || c->numChildren != 0 ||
          !nodeNames_.count(c)) {
        ok = false;
        break;
      }
      inGroup[c] = true;
      children.push_back(nodeNames_[c]);
    }
    // The ring must also agree with the mother's own fields: numChildren equals the members
    // walked, parentFlag is set and she is a reservoir. On failure she is not entered in inGroup,
    // so the second pass may report her again.
    if (!ok || n->numChildren != count || !n->parentFlag || n->NodeType() != NodeTypes::Reservoir) {
      Err("/reservoirGroups", "the reservoir ring of " + ModelFileMessages::Quoted(n->name) +
                                  " is not a mother followed by her children, so it cannot be written");
      continue;
    }
    inGroup[n] = true;
    ojson g = ojson::object();
    g["mother"] = n->name;
    g["children"] = std::move(children);
    groups.push_back(std::move(g));
  }
  for (const Node* n : nodes_) {
    if (inGroup.count(n)) continue;
    // A node outside a group must be in its resting state: no mother, parentFlag set, no children,
    // and both ring links pointing to itself.
    if (n->myMother || !n->parentFlag || n->numChildren != 0 || n->RESnext != n || n->RESprev != n)
      Err("/reservoirGroups", "node " + ModelFileMessages::Quoted(n->name) +
                                  " has reservoir-group fields set but is not in a mother's ring, so it cannot be written");
  }
  return groups;
}

// NaN and infinity have no JSON form.
void FindNonFinite(const ojson& v, const std::string& p, std::vector<std::string>& out) {
  // Run on the finished tree, so one walk covers the values whichever method put them there. The
  // path grows by index or key on the way down and serves as the error pointer.
  if (v.is_number_float() && !std::isfinite(v.get<double>())) out.push_back(p);
  if (v.is_array())
    for (std::size_t i = 0; i < v.size(); ++i) FindNonFinite(v[i], p + "/" + std::to_string(i), out);
  if (v.is_object())
    for (auto it = v.begin(); it != v.end(); ++it) FindNonFinite(*it, p + "/" + it.key(), out);
}

// Collects and checks names first, then builds the sections, then prints. ordered_json keeps
// insertion order, so the order of the assignments to doc is the order in the file.
ModelWriteResult Writer::Write() {
  for (const Node* n = model_.firstNode; n; n = n->next) nodes_.push_back(n);
  // Sorted by number, nodes_ fixes the order of the nodes array and makes index i here the same i
  // as in the /nodes/i pointers below.
  std::sort(nodes_.begin(), nodes_.end(), [](const Node* a, const Node* b) { return a->number < b->number; });
  {
    std::unordered_map<std::string, int> seen;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      const std::string p = "/nodes/" + std::to_string(i);
      if (nodes_[i]->name.empty()) Err(p + "/name", "node number " + std::to_string(nodes_[i]->number) + " has no name");
      else if (!seen.emplace(nodes_[i]->name, 1).second) Err(p + "/name", "two nodes are named " + ModelFileMessages::Quoted(nodes_[i]->name));
      // Entered even when the name is empty or taken, so that references to this node do not raise
      // a second, misleading error.
      nodeNames_[nodes_[i]] = nodes_[i]->name;
    }
    // Nodes and links are checked separately, so a node and a link may share a name.
    seen.clear();
    std::size_t i = 0;
    // Links keep their list order. The loop that builds the links array must walk the same way, or
    // the pointers would name the wrong link.
    for (const Link* l = model_.firstLink; l; l = l->next, ++i) {
      const std::string p = "/links/" + std::to_string(i);
      if (l->name.empty()) Err(p + "/name", "link number " + std::to_string(l->number) + " has no name");
      else if (!seen.emplace(l->name, 1).second) Err(p + "/name", "two links are named " + ModelFileMessages::Quoted(l->name));
      linkNames_[l] = l->name;
    }
  }
  // Must come before the nodes and links are built, as TableRef relies on these counts.
  for (const auto& t : model_.HydStateTables)
    if (!t.TableName.empty()) ++tableNameCount_[t.TableName];

  ojson doc = ojson::object();
  doc["formatVersion"] = kModelFormatVersion;
  doc["name"] = model_.name;

  ojson settings = ojson::object();
  const char* step = TimeStepName(model_.timeStep);
  if (!step) Err("/settings/timeStep", "time step " + std::to_string(static_cast<int>(model_.timeStep)) + " is not a time step kind");
  settings["timeStep"] = step ? step : "";
  // A value that is neither kind falls to the second name here, but the check below adds an error,
  // so that text is not produced.
  settings["runType"] = model_.runType == FluvixRunType::Conditional_Rules ? "Conditional_Rules" : "Explicit_Targets";
  if (model_.runType != FluvixRunType::Conditional_Rules && model_.runType != FluvixRunType::Explicit_Targets)
    Err("/settings/runType", "run type " + std::to_string(static_cast<int>(model_.runType)) + " is not a run type");
  PutScalars(settings, F::ModelSettings(), model_);
  doc["settings"] = std::move(settings);

  const TimeManager& tm = *model_.TimeStepManager;
  ojson time = ojson::object();
  time["dataStartDate"] = tm.dataStartDate.ToIsoString();
  time["dataEndDate"] = tm.dataEndDate.ToIsoString();
  time["startingDate"] = tm.startingDate.ToIsoString();
  time["endingDate"] = tm.endingDate.ToIsoString();
  const Date calendarDefault = Date::FromYmd(1980, 1, 1);
  // Three cases: the default 1980-01-01 is left out, the minimum date is written as null, and
  // other dates as text. Null is needed because a missing key already stands for the default.
  if (model_.accrualDate != calendarDefault)
    time["accrualDate"] = model_.accrualDate.IsMin() ? ojson(nullptr) : ojson(model_.accrualDate.ToIsoString());
  if (model_.seasCapDate != calendarDefault)
    time["seasCapDate"] = model_.seasCapDate.IsMin() ? ojson(nullptr) : ojson(model_.seasCapDate.ToIsoString());
  for (auto [key, list] : {std::pair{"rentPoolDates", &model_.rentPoolDates}, std::pair{"accBalanceDates", &model_.accBalanceDates}}) {
    if (list->Count() == 0) continue;
    ojson a = ojson::array();
    for (const Date& d : list->Items()) a.push_back(d.ToIsoString());
    time[key] = std::move(a);
  }
  doc["time"] = std::move(time);

  if (!model_.HydStateTables.empty()) {
    ojson tables = ojson::array();
    for (std::size_t i = 0; i < model_.HydStateTables.size(); ++i) {
      const HydrologicStateTable& t = model_.HydStateTables[i];
      const std::string p = "/hydrologicStateTables/" + std::to_string(i);
      ojson o = ojson::object();
      if (!t.TableName.empty()) o["TableName"] = t.TableName;
      // The Reservoirs, hydDates and hydBounds keys are written even when empty, unlike the
      // optional ones around them.
      ojson res = ojson::array();
      for (std::size_t k = 0; k < t.Reservoirs.size(); ++k) res.push_back(NodeName(t.Reservoirs[k], p + "/Reservoirs/" + std::to_string(k)));
      o["Reservoirs"] = std::move(res);
      if (!t.VariesByMonth) o["VariesByMonth"] = false;
      if (t.StateLevelIndex != 0) o["StateLevelIndex"] = t.StateLevelIndex;
      ojson dates = ojson::array();
      for (const Date& d : t.hydDates.Items()) dates.push_back(d.ToIsoString());
      o["hydDates"] = std::move(dates);
      PutMatrix(o, "hydBounds", t.hydBounds);
      tables.push_back(std::move(o));
    }
    doc["hydrologicStateTables"] = std::move(tables);
  }

  ojson output = ojson::object();
  for (const auto& s : F::OutputSwitches())
    if (model_.controlinfo.*s.flag != s.def) output[s.name] = model_.controlinfo.*s.flag;
  if (model_.controlinfo.noTimeStepsInMemory != F::kDefaultTimeStepsInMemory)
    output["noTimeStepsInMemory"] = model_.controlinfo.noTimeStepsInMemory;
  if (!model_.controlinfo.variableOutputNames.empty()) output["variableOutputNames"] = model_.controlinfo.variableOutputNames;
  if (!model_.controlinfo.variableOutputTypes.empty()) output["variableOutputTypes"] = model_.controlinfo.variableOutputTypes;
  if (!output.empty()) doc["output"] = std::move(output);

  ojson drawing = ojson::object();
  PutScalars(drawing, F::ModelDrawing(), model_);
  ojson graphics = ojson::object();
  PutScalars(graphics, F::ModelGraphics(), model_.graphics);
  if (!graphics.empty()) drawing["graphics"] = std::move(graphics);
  if (model_.Annotations.Count() > 0) {
    ojson a = ojson::array();
    for (int i = 0; i < model_.Annotations.Count(); ++i) {
      const Annotate& an = model_.Annotations[i];
      a.push_back(ojson{{"Text", an.Text}, {"x", an.x}, {"y", an.y}, {"ID", an.ID}});
    }
    drawing["annotations"] = std::move(a);
  }
  if (!drawing.empty()) doc["drawing"] = std::move(drawing);

  ojson nodes = ojson::array();
  for (std::size_t i = 0; i < nodes_.size(); ++i) nodes.push_back(NodeObject(*nodes_[i], "/nodes/" + std::to_string(i)));
  doc["nodes"] = std::move(nodes);
  ojson links = ojson::array();
  std::size_t i = 0;
  for (const Link* l = model_.firstLink; l; l = l->next, ++i) links.push_back(LinkObject(*l, "/links/" + std::to_string(i)));
  doc["links"] = std::move(links);
  // Depends on nodes_ and nodeNames_, both complete by now; the groups follow the order of their
  // mothers' numbers.
  ojson groups = Groups();
  if (!groups.empty()) doc["reservoirGroups"] = std::move(groups);
  if (!model_.rulesModule.empty()) {
    ojson rules = ojson::object();
    rules["module"] = model_.rulesModule;
    // The parameters are held as JSON text and are embedded as a tree, not as a quoted string. The
    // text must be valid JSON, since parse throws otherwise. They are written only together with a
    // module.
    if (!model_.rulesParameters.empty()) rules["parameters"] = ojson::parse(model_.rulesParameters);
    doc["rules"] = std::move(rules);
  }

  std::vector<std::string> nonFinite;
  // Has to follow the last change to doc and precede the error test, so that a NaN blocks
  // printing.
  FindNonFinite(doc, "", nonFinite);
  for (const auto& p : nonFinite) Err(p, "the value is not a finite number");

  ModelWriteResult result;
  result.errors = std::move(errors_);
  // Placeholders such as an empty type or a null for an unknown node exist only in trees that come
  // with an error, so they do not reach the text.
  if (result.errors.empty()) {
    AppendPretty(result.text, doc, 0);
    result.text += '\n';
  }
  return result;
}

}  // namespace

ModelWriteResult SaveModelString(const Model& model) {
  Writer w(model);
  ModelWriteResult r = w.Write();
  if (!r.ok()) return r;
  // A file that would not load back is no use to anyone: read it again and pass on what the
  // reader finds (a series not starting on the data start date, a volume above capacity, ...).
  // Its switches are the current ones, so a successful read leaves them as they are.
  ModelFileResult back = LoadModelString(r.text, "<saved model>");
  if (!back.errors.empty()) {
    // With errors the text is emptied, so that a caller cannot store a document the reader
    // refused.
    r.text.clear();
    for (auto& e : back.errors) {
      // Removes the label given to the reader, so that SaveModelFile can put the real path there.
      e.file.clear();
      e.message = "would not load back: " + e.message;
      r.errors.push_back(std::move(e));
    }
  }
  return r;
}

// Returns the errors, an empty list meaning the file was written.
std::vector<ModelFileError> SaveModelFile(const Model& model, const std::string& path) {
  ModelWriteResult r = SaveModelString(model);
  for (auto& e : r.errors) e.file = path;
  if (!r.ok()) return r.errors;
  // Opened only after the text has passed its checks, because trunc empties an existing file: a
  // model that cannot be saved leaves the old file untouched. Binary mode keeps line ends as \n on
  // Windows too.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << r.text;
  out.close();
  // Tested after close, since buffered data may be written only then and a full disk shows up
  // late. A failed open leaves the stream in a failed state as well and is caught by this same
  // test.
  if (!out) return {ModelFileError{path, "", "cannot write the file", 0, 0}};
  return {};
}

}  // namespace Kwe::Fluvix::FluvixModel
