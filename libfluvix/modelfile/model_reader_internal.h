#pragma once
// The model file reader's own declarations, shared by its files (one per section of the model
// file). Not installed: it needs nlohmann-json, which stays inside the library.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "libfluvix/common/fluvix_exception.h"
#include "libfluvix/model/routing_lags.h"
#include "libfluvix/modelfile/csv_series.h"
#include "libfluvix/modelfile/model_file.h"
#include "libfluvix/modelfile/model_file_fields.h"
#include "libfluvix/modelfile/model_file_messages.h"

namespace Kwe::Fluvix::FluvixModel::ModelReading {

using json = nlohmann::json;
namespace F = ModelFileFields;
namespace Msg = ModelFileMessages;

// Far beyond any basin study; keeps a mistyped year from building a table of millions of steps.
inline constexpr double kMaxTimeSteps = 1e6;
// Doubles below this round to a finite float; FLT_MAX plus half its last place rounds to infinity.
inline const double kFloatLimit = 3.4028234663852886e38 + 1.0141204801825835e31;

// JSON pointers: a key escaped as a pointer token, and the pointer of a child by key or index.
std::string EscapeToken(std::string_view key);
std::string Child(const std::string& p, std::string_view key);
std::string Child(const std::string& p, std::size_t i);

// What a message says was found: "the string \"...\"", "the number 3", "an array".
std::string Describe(const json& v);
// A number as messages write it (up to 10 significant digits).
std::string FormatNumber(double v);
// A field's range as messages write it: "any", "at least 0", "0 to 1".
std::string RangeText(double lo, double hi);
// Edits (insertions, deletions, substitutions, swaps of neighbours) between two names, ignoring case.
std::size_t EditDistance(const std::string& a, const std::string& b);

// The name a misspelt one most likely meant, or "" when none is close: a slip of one edit in a
// short name, up to three in a long one, and never a name that shares nothing with it.
class NameSuggester {
 public:
  template <class Names>
  // The closest of the names (strings, or the keys of pairs).
  std::string Closest(const std::string& name, const Names& names) {
    return Closest(name, names, [](const auto&) { return true; });
  }
  // Among the entries for which keep(entry) holds.
  template <class Names, class Keep>
  std::string Closest(const std::string& name, const Names& names, Keep keep) {
    // A file full of unknown names would otherwise compare each of them with every name.
    if (++asked_ > kMaxLookups) return "";
    const std::size_t limit = name.size() <= 4 ? 1 : name.size() <= 8 ? 2 : 3;
    std::string best;
    std::size_t bestD = limit + 1;
    for (const auto& entry : names) {
      if (!keep(entry)) continue;
      const std::string& candidate = Key(entry);
      const std::size_t diff = candidate.size() > name.size() ? candidate.size() - name.size() : name.size() - candidate.size();
      if (diff > limit || diff > bestD) continue;  // each edit changes the length by one at most
      const std::size_t d = EditDistance(name, candidate);
      if (d > limit || d >= std::max(name.size(), candidate.size())) continue;
      // Equally close names: the first in alphabetical order, whatever the order of the table.
      if (d < bestD || (d == bestD && candidate < best)) {
        bestD = d;
        best = candidate;
      }
    }
    return best;
  }

 private:
  static constexpr int kMaxLookups = 200;
  // A name itself, or the key of a (name, value) pair.
  static const std::string& Key(const std::string& s) { return s; }
  template <class P>
  static const std::string& Key(const P& pair) {
    return pair.first;
  }
  int asked_ = 0;
};

// Volumes and flows, the quantities that settings.accuracy scales.
bool IsQuantity(const F::Range& r);
// The value in hundredths when that is a whole number, as an example for the message.
std::string InHundredths(double v);
// The type's name as the file writes it.
const char* NodeTypeName(NodeTypes t);

struct SeriesRequest {
  TimeSeries* series = nullptr;
  bool isFloat = false;
  std::string pointer;
  std::string csvPath;               // resolved
  std::string csvName;               // as written, for messages
  std::vector<std::string> columns;  // empty = every value column of the file
  std::optional<bool> variesByYear, multiColumn;
  const F::Range* range = nullptr;
};

// The output switches are staged here and set on the model only when the file is good.
struct StagedOutput {
  std::vector<bool> switches;
  std::int32_t noTimeStepsInMemory = F::kDefaultTimeStepsInMemory;
};

class Reader {
 public:
  using Handler = std::function<void(Reader&, const json&, const std::string&)>;
  using Handlers = std::map<std::string, Handler, std::less<>>;

  Reader(std::string fileName, std::string baseDir, ModelLoadOptions options)
      : file_(std::move(fileName)), baseDir_(std::move(baseDir)), options_(options) {}

  // Parses text and builds the model section by section; every error found, the model only when
  //   there was none.
  ModelFileResult Read(const std::string& text);

  // The field handlers of each kind of object, by key (the keys are also what docs and schema list).
  static const Handlers& NodeHandlers();
  static const Handlers& LinkHandlers();
  static const Handlers& SettingsHandlers();
  static const Handlers& TimeHandlers();
  static const Handlers& OutputHandlers();

 private:

  // Errors inside a named node or link say which, so that nobody has to count entries.
  void Err(const std::string& pointer, std::string message) {
    for (auto [prefix, names, kind] : {std::tuple{"/nodes/", &nodeNameAt_, "node "}, std::tuple{"/links/", &linkNameAt_, "link "}}) {
      if (pointer.rfind(prefix, 0) != 0) continue;
      const std::size_t at = std::strlen(prefix);
      std::size_t end = at;
      while (end < pointer.size() && std::isdigit(static_cast<unsigned char>(pointer[end]))) ++end;
      if (end == at) break;
      const std::size_t index = std::stoul(pointer.substr(at, end - at));
      if (index < names->size() && !(*names)[index].empty()) message = kind + Msg::Quoted((*names)[index]) + ": " + message;
      break;
    }
    errors_.push_back(ModelFileError{file_, pointer, std::move(message), 0, 0});
  }

  // A name with a control character is refused but still known, so that what refers to it is
  // not reported as well.
  void CheckName(const std::string& name, const std::string& pointer) {
    if (std::string why = ControlCharacterInName(name); !why.empty()) Err(pointer, std::move(why));
  }

  // Calls the handler of every key; unknown keys are errors. "$comment" is free text anywhere.
  void Dispatch(const json& obj, const std::string& p, const Handlers& handlers) {
    for (auto it = obj.begin(); it != obj.end(); ++it) {
      const std::string& k = it.key();
      const std::string cp = Child(p, k);
      if (k == "$comment") {
        if (!it->is_string()) Err(cp, Msg::WrongType("a string", Describe(*it)));
        continue;
      }
      auto h = handlers.find(k);
      if (h == handlers.end()) {
        std::string best;
        std::size_t bestD = 4;
        for (const auto& [name, _] : handlers) {
          const std::size_t d = EditDistance(k, name);
          if (d < bestD) {
            bestD = d;
            best = name;
          }
        }
        Err(cp, Msg::UnknownField(k, best));
        continue;
      }
      h->second(*this, *it, cp);
    }
  }

  // The value has the kind asked for (an array at most max long); else an error at p and false.
  bool IsObject(const json& v, const std::string& p) {
    if (v.is_object()) return true;
    Err(p, Msg::WrongType("an object", Describe(v)));
    return false;
  }
  bool IsArray(const json& v, const std::string& p, std::size_t max = SIZE_MAX) {
    if (!v.is_array()) {
      Err(p, Msg::WrongType("an array", Describe(v)));
      return false;
    }
    if (v.size() > max) {
      Err(p, Msg::TooMany(v.size(), max));
      return false;
    }
    return true;
  }

  // quantity: a volume or flow, for which a decimal most likely means hundredths (settings.accuracy).
  std::optional<std::int64_t> Int(const json& v, const std::string& p, double lo, double hi, double typeLo, double typeHi,
                                  const char* typeName, bool quantity = false) {
    double d = 0;
    if (v.is_number_integer()) {
      d = v.is_number_unsigned() ? static_cast<double>(v.get<std::uint64_t>()) : static_cast<double>(v.get<std::int64_t>());
    } else if (v.is_number_float() && std::isfinite(v.get<double>()) && std::floor(v.get<double>()) == v.get<double>()) {
      // Scripts often write whole numbers as 100.0.
      d = v.get<double>();
    } else {
      if (quantity && v.is_number_float() && std::isfinite(v.get<double>()))
        Err(p, Msg::NotWholeQuantity(Describe(v), model_->accuracy != 0, InHundredths(v.get<double>())));
      else
        Err(p, Msg::WrongType("an integer", Describe(v)));
      return std::nullopt;
    }
    // The field's own range, as far as the type can hold it: what the user can write there.
    if (d < typeLo || d > typeHi) {
      Err(p, Msg::OutOfRange(v.dump(), RangeText(std::max(lo, typeLo), std::min(hi, typeHi)) +
                                           (lo <= typeLo && hi >= typeHi ? std::string(", a ") + typeName : "")));
      return std::nullopt;
    }
    if (d < lo || d > hi) {
      Err(p, Msg::OutOfRange(v.dump(), RangeText(lo, hi)));
      return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
  }
  // The value as that type within [lo, hi] (a field's range); else an error at p and nothing.
  std::optional<std::int32_t> Int32(const json& v, const std::string& p, double lo = -F::kNoLimit, double hi = F::kNoLimit,
                                    bool quantity = false) {
    auto r = Int(v, p, lo, hi, INT32_MIN, INT32_MAX, "32-bit integer", quantity);
    return r ? std::optional<std::int32_t>(static_cast<std::int32_t>(*r)) : std::nullopt;
  }
  std::optional<float> Float(const json& v, const std::string& p, double lo = -F::kNoLimit, double hi = F::kNoLimit) {
    if (!v.is_number()) {
      Err(p, Msg::WrongType("a number", Describe(v)));
      return std::nullopt;
    }
    const double d = v.get<double>();
    if (!std::isfinite(d) || std::fabs(d) >= kFloatLimit) {
      Err(p, Msg::OutOfRange(v.dump(), std::isinf(lo) && std::isinf(hi) ? "a 32-bit float" : RangeText(lo, hi)));
      return std::nullopt;
    }
    if (d < lo || d > hi) {
      Err(p, Msg::OutOfRange(v.dump(), RangeText(lo, hi)));
      return std::nullopt;
    }
    return static_cast<float>(d);
  }
  // The same with a range of the field table.
  std::optional<std::int32_t> Int32(const json& v, const std::string& p, const F::Range& r) {
    return Int32(v, p, r.lo, r.hi, IsQuantity(r));
  }
  std::optional<float> Float(const json& v, const std::string& p, const F::Range& r) { return Float(v, p, r.lo, r.hi); }
  // true or false; a string; an ISO date; one of the named members: else an error at p.
  std::optional<bool> Bool(const json& v, const std::string& p) {
    if (v.is_boolean()) return v.get<bool>();
    Err(p, Msg::WrongType("true or false", Describe(v)));
    return std::nullopt;
  }
  const std::string* String(const json& v, const std::string& p) {
    if (v.is_string()) return &v.get_ref<const std::string&>();
    Err(p, Msg::WrongType("a string", Describe(v)));
    return nullptr;
  }
  std::optional<Date> DateValue(const json& v, const std::string& p) {
    if (v.is_string()) {
      if (auto d = Date::ParseIso(v.get_ref<const std::string&>())) return d;
    }
    Err(p, Msg::WrongType("a date (YYYY-MM-DD)", Describe(v)));
    return std::nullopt;
  }
  std::optional<int> Member(const json& v, const std::string& p, const std::vector<std::pair<const char*, int>>& members) {
    std::string all;
    for (const auto& [n, _] : members) all += (all.empty() ? "" : ", ") + std::string(n);
    if (!v.is_string()) {
      Err(p, Msg::WrongType("one of " + all, Describe(v)));
      return std::nullopt;
    }
    for (const auto& [n, value] : members)
      if (v.get_ref<const std::string&>() == n) return value;
    Err(p, Msg::UnknownMember(v.get_ref<const std::string&>(), all));
    return std::nullopt;
  }

  template <class R>
  // A field of the field table into its member of rec, by the member's type.
  void ReadScalar(const F::Scalar<R>& f, const json& v, const std::string& p, R& rec) {
    std::visit(
        [&](auto member) {
          using T = std::remove_reference_t<decltype(rec.*member)>;
          if constexpr (std::is_same_v<T, std::int32_t>) {
            if (auto x = Int32(v, p, f.range)) rec.*member = *x;
          } else if constexpr (std::is_same_v<T, std::int16_t>) {
            if (auto x = Int(v, p, f.range.lo, f.range.hi, INT16_MIN, INT16_MAX, "16-bit integer", IsQuantity(f.range)))
              rec.*member = static_cast<std::int16_t>(*x);
          } else if constexpr (std::is_same_v<T, float>) {
            if (auto x = Float(v, p, f.range)) rec.*member = *x;
          } else if constexpr (std::is_same_v<T, bool>) {
            if (auto x = Bool(v, p)) rec.*member = *x;
          } else {
            if (auto x = String(v, p)) rec.*member = *x;
          }
        },
        f.member);
  }
  template <class R>
  // A number list of the field table into rec; a bad entry reads as 0 after its error.
  void ReadList(const F::List<R>& f, const json& v, const std::string& p, R& rec) {
    if (!IsArray(v, p)) return;
    std::visit(
        [&](auto member) {
          auto& out = rec.*member;
          using T = typename std::remove_reference_t<decltype(out)>::value_type;
          out.clear();
          for (std::size_t i = 0; i < v.size(); ++i) {
            if constexpr (std::is_same_v<T, float>) {
              out.push_back(Float(v[i], Child(p, i), f.range).value_or(0.0f));
            } else {
              out.push_back(Int32(v[i], Child(p, i), f.range).value_or(0));
            }
          }
        },
        f.member);
  }
  template <std::size_t N>
  // Up to N floats into out, the rest fill.
  void ReadFixedFloats(const json& v, const std::string& p, std::array<float, N>& out, float fill, const F::Range& range) {
    out.fill(fill);
    if (!IsArray(v, p, N)) return;
    for (std::size_t i = 0; i < v.size(); ++i)
      if (auto x = Float(v[i], Child(p, i), range)) out[i] = *x;
  }
  // Rows of floats, all of the first row's length, into out.
  void ReadFloatMatrix(const json& v, const std::string& p, Array2D<float>& out, const F::Range& range) {
    if (!IsArray(v, p)) return;
    std::size_t cols = 0;
    for (std::size_t r = 0; r < v.size(); ++r) {
      if (!IsArray(v[r], Child(p, r))) return;
      if (r == 0) cols = v[r].size();
      else if (v[r].size() != cols) {
        Err(Child(p, r), "row has " + std::to_string(v[r].size()) + " values; the first row has " + std::to_string(cols));
        return;
      }
    }
    out.Resize(static_cast<int>(v.size()), static_cast<int>(cols));
    for (std::size_t r = 0; r < v.size(); ++r)
      for (std::size_t c = 0; c < cols; ++c)
        if (auto x = Float(v[r][c], Child(Child(p, r), c), range)) out(static_cast<int>(r), static_cast<int>(c)) = *x;
  }

  // References by name. null is allowed and means "none".
  Node* NodeRefValue(const json& v, const std::string& p, NodeTypes required, const char* role) {
    if (v.is_null()) return nullptr;
    const std::string* name = String(v, p);
    if (!name) return nullptr;
    auto it = nodes_.find(*name);
    if (it == nodes_.end()) {
      if (links_.count(*name)) Err(p, Msg::WrongKind(*name, "a link", "a node"));
      else
        Err(p, Msg::UnknownName("node", *name, suggester_.Closest(*name, nodes_, [required](const auto& e) {
              return required == NodeTypes::Undefined || e.second->NodeType() == required;
            })));
      return nullptr;
    }
    if (required != NodeTypes::Undefined && it->second->NodeType() != required) {
      Err(p, Msg::WrongKind(*name, std::string("a ") + NodeTypeName(it->second->NodeType()) + " node",
                            std::string("a ") + NodeTypeName(required) + " node (" + role + ")"));
      return nullptr;
    }
    return it->second;
  }
  // The link named, or null (for null, or after an error naming the closest link).
  Link* LinkRefValue(const json& v, const std::string& p) {
    if (v.is_null()) return nullptr;
    const std::string* name = String(v, p);
    if (!name) return nullptr;
    auto it = links_.find(*name);
    if (it == links_.end()) {
      if (nodes_.count(*name)) Err(p, Msg::WrongKind(*name, "a node", "a link"));
      else Err(p, Msg::UnknownName("link", *name, suggester_.Closest(*name, links_)));
      return nullptr;
    }
    return it->second;
  }
  // A hydrologic state table by unique name or by number (1-based; 0 none).
  std::int32_t TableRef(const json& v, const std::string& p) {
    if (v.is_string()) {
      const auto& name = v.get_ref<const std::string&>();
      auto it = tableByName_.find(name);
      if (it == tableByName_.end()) {
        Err(p, Msg::UnknownName("hydrologic state table", name,
                                suggester_.Closest(name, tableByName_, [](const auto& e) { return e.second >= 0; })));
        return 0;
      }
      if (it->second < 0) {
        Err(p, "hydrologic state table name " + Msg::Quoted(name) + " is not unique; refer to the table by number");
        return 0;
      }
      return it->second + 1;
    }
    return Int32(v, p, 0, static_cast<double>(tableCount_)).value_or(0);
  }

  // Series: inline rows built at once, CSV files queued and read by LoadCsvSeries at the end.
  void ReadSeries(const json& v, const std::string& p, TimeSeries& ts, bool isFloat, const F::Range& range);
  bool BuildInline(const json& rows, const std::string& p, bool isFloat, const F::Range& range, SeriesTable& table);
  void InstallSeries(TimeSeries& ts, const SeriesTable& table, bool isFloat, std::optional<bool> vby,
                     std::optional<bool> multi, const std::string& p, const std::string& firstRowPointer);
  void LoadCsvSeries();

  // One section, or one object, of the file each (nodes and links are first created in file order,
  //   then read; the checks after need every object).
  void ReadSettings(const json& v, const std::string& p);
  void ReadTime(const json& v, const std::string& p);
  void ReadOutput(const json& v, const std::string& p);
  void ReadDrawing(const json& v, const std::string& p);
  void ReadRules(const json& v, const std::string& p);
  void CreateNodes(const json& v, const std::string& p);
  void CreateLinks(const json& v, const std::string& p);
  void ReadTables(const json& v, const std::string& p);
  void ReadNode(const json& v, const std::string& p, Node& n);
  void ReadLink(const json& v, const std::string& p, Link& l);
  void ReadGroups(const json& v, const std::string& p);
  void ReadLagList(const json& v, const std::string& p, LagInfo*& head, const std::string& where);
  void CheckNode(const std::string& p, const Node& n);
  void CheckLinkMinimums();
  void MarkAccrualLinks();
  std::unordered_set<const Link*> notAccrual_;  // links whose file says "IsAccrualLink": false

  std::string file_;
  std::string baseDir_;
  ModelLoadOptions options_;
  Date givenDataEnd_;
  std::vector<ModelFileError> errors_;
  std::unique_ptr<Model> model_;
  std::unordered_map<std::string, Node*> nodes_;
  std::unordered_map<std::string, Link*> links_;
  std::unordered_map<std::string, std::string> nodePointer_, linkPointer_;  // where each name was defined
  std::vector<std::string> nodeNameAt_, linkNameAt_;  // by file position; "" for a bad or repeated name
  std::unordered_map<std::string, int> tableByName_;  // index, or -1 when the name is not unique
  std::size_t tableCount_ = 0;
  bool dataStartKnown_ = true;  // false when the time section has errors: series starts are not checked
  StagedOutput output_;
  std::vector<SeriesRequest> csvRequests_;
  std::vector<CsvSeriesSource> csvSources_;
  // Current object while node and link handlers run.
  Node* curNode_ = nullptr;
  Link* curLink_ = nullptr;
  bool badMaxConstant_ = false;  // the current link's maxConstant was rejected
  NameSuggester suggester_;
};

}  // namespace Kwe::Fluvix::FluvixModel::ModelReading
