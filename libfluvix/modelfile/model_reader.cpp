// Reading a model file: the text is parsed into a JSON tree (keeping duplicate keys and syntax
// positions), then checked section by section while the model is built. Every problem is
// recorded with its JSON pointer and reading goes on, so one pass lists all errors; the model is
// dropped at the end when there was any.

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

namespace Kwe::Fluvix::FluvixModel {

using json = nlohmann::json;
namespace F = ModelFileFields;
namespace Msg = ModelFileMessages;

std::string ModelFileError::ToString() const {
  if (line > 0) return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
  if (pointer.empty()) return file + ": " + message;
  return file + ":" + pointer + ": " + message;
}

namespace {

constexpr std::size_t kMaxDepth = 200;
// Far beyond any basin study; keeps a mistyped year from building a table of millions of steps.
constexpr double kMaxTimeSteps = 1e6;
// Doubles below this round to a finite float; FLT_MAX plus half its last place rounds to infinity.
const double kFloatLimit = 3.4028234663852886e38 + 1.0141204801825835e31;

std::string EscapeToken(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}
std::string Child(const std::string& p, std::string_view key) { return p + "/" + EscapeToken(key); }
std::string Child(const std::string& p, std::size_t i) { return p + "/" + std::to_string(i); }

// ---- Parsing ------------------------------------------------------------------------------

// Builds the tree like nlohmann's own parser, but records duplicate keys (which the library
// would silently overwrite) and stops on absurd nesting.
class TreeBuilder : public json::json_sax_t {
 public:
  json root;
  std::vector<std::string> duplicatePointers;
  bool tooDeep = false;
  std::size_t errorByte = 0;
  std::string errorText;

  bool null() override { return Put(nullptr) != nullptr; }
  bool boolean(bool v) override { return Put(v) != nullptr; }
  bool number_integer(number_integer_t v) override { return Put(v) != nullptr; }
  bool number_unsigned(number_unsigned_t v) override { return Put(v) != nullptr; }
  bool number_float(number_float_t v, const string_t&) override { return Put(v) != nullptr; }
  bool string(string_t& v) override { return Put(std::move(v)) != nullptr; }
  bool binary(binary_t& v) override { return Put(json::binary(std::move(v))) != nullptr; }
  bool start_object(std::size_t) override { return Open(json::object()); }
  bool start_array(std::size_t) override { return Open(json::array()); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool key(string_t& k) override {
    json& obj = *stack_.back();
    if (obj.contains(k)) duplicatePointers.push_back(PointerOfTop() + "/" + EscapeToken(k));
    slot_ = &obj[k];
    key_ = k;
    return true;
  }
  bool parse_error(std::size_t position, const std::string& lastToken, const nlohmann::detail::exception& ex) override {
    // The position is just past the offending token; point at its start instead.
    errorByte = position >= lastToken.size() ? position - lastToken.size() : 0;
    errorText = ex.what();
    return false;
  }

 private:
  template <class V>
  json* Put(V&& v) {
    if (stack_.empty()) {
      root = json(std::forward<V>(v));
      return &root;
    }
    json& top = *stack_.back();
    if (top.is_array()) {
      top.emplace_back(std::forward<V>(v));
      return &top.back();
    }
    *slot_ = json(std::forward<V>(v));
    return slot_;
  }
  bool Open(json&& container) {
    if (stack_.size() >= kMaxDepth) {
      tooDeep = true;
      return false;
    }
    std::string token;
    if (!stack_.empty()) token = stack_.back()->is_array() ? std::to_string(stack_.back()->size()) : EscapeToken(key_);
    json* p = Put(std::move(container));
    stack_.push_back(p);
    tokens_.push_back(std::move(token));
    return true;
  }
  bool Close() {
    stack_.pop_back();
    tokens_.pop_back();
    return true;
  }
  std::string PointerOfTop() const {
    std::string p;
    for (std::size_t i = 1; i < tokens_.size(); ++i) p += "/" + tokens_[i];
    return p;
  }

  std::vector<json*> stack_;
  std::vector<std::string> tokens_;
  json* slot_ = nullptr;
  std::string key_;
};

// nlohmann's text starts with "[json.exception.parse_error.101] parse error at line 3, column 5: ".
std::string SyntaxMessage(const std::string& what) {
  const auto colon = what.find(": ");
  return colon == std::string::npos ? what : what.substr(colon + 2);
}

// 1-based line and column of the byte at offset.
void LineColumn(const std::string& text, std::size_t offset, int& line, int& column) {
  line = 1;
  column = 1;
  const std::size_t end = std::min(offset, text.size());
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
}

// Errors are found section by section; they are listed in the order of the sections in a file
// as the writer lays it out, and by position within a section.
void SortIntoDocumentOrder(std::vector<ModelFileError>& errors) {
  static const char* const kSections[] = {"$schema", "$comment", "formatVersion", "name", "settings", "time",
                                          "hydrologicStateTables", "output", "drawing", "nodes", "links",
                                          "reservoirGroups", "rules"};
  auto tokens = [](const std::string& p) {
    std::vector<std::string> t;
    std::size_t at = 1;
    while (at <= p.size() && !p.empty()) {
      const std::size_t slash = p.find('/', at);
      t.push_back(p.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
      if (slash == std::string::npos) break;
      at = slash + 1;
    }
    return t;
  };
  auto rank = [](const std::string& section) {
    for (std::size_t i = 0; i < std::size(kSections); ++i)
      if (section == kSections[i]) return static_cast<int>(i);
    return static_cast<int>(std::size(kSections));
  };
  auto isIndex = [](const std::string& t) {
    return !t.empty() && t.size() < 10 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // (section, entry position); -1 for no section or no entry. Equal keys keep the order found.
  auto key = [&](const ModelFileError& e) {
    const auto t = tokens(e.pointer);
    const int section = t.empty() ? -1 : rank(t[0]);
    const long entry = t.size() > 1 && isIndex(t[1]) ? std::stol(t[1]) : -1;
    return std::pair{section, entry};
  };
  std::stable_sort(errors.begin(), errors.end(),
                   [&](const ModelFileError& a, const ModelFileError& b) { return key(a) < key(b); });
}

// ---- Value access ---------------------------------------------------------------------------

std::string Describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return v.get<bool>() ? "true" : "false";
    case json::value_t::string: {
      std::string s = v.get_ref<const std::string&>();
      if (s.size() > 40) s = s.substr(0, 37) + "...";
      return "the string \"" + s + "\"";
    }
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "the number " + v.dump();
    case json::value_t::object: return "an object";
    case json::value_t::array: return "an array";
    default: return "a value of another kind";
  }
}

std::string FormatNumber(double v) {
  std::ostringstream o;
  o.precision(10);
  o << v;
  return o.str();
}

std::string RangeText(double lo, double hi) {
  if (std::isinf(lo) && std::isinf(hi)) return "any";
  if (std::isinf(hi)) return "at least " + FormatNumber(lo);
  if (std::isinf(lo)) return "at most " + FormatNumber(hi);
  return FormatNumber(lo) + " to " + FormatNumber(hi);
}

// Edits (insertions, deletions, substitutions, swaps of neighbours) between two names, ignoring case.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  auto same = [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  };
  std::vector<std::size_t> before(b.size() + 1), prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
      if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1])) cur[j] = std::min(cur[j], before[j - 2] + 1);
    }
    std::swap(before, prev);
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

// The name a misspelt one most likely meant, or "" when none is close: a slip of one edit in a
// short name, up to three in a long one, and never a name that shares nothing with it.
class NameSuggester {
 public:
  template <class Names>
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
  static const std::string& Key(const std::string& s) { return s; }
  template <class P>
  static const std::string& Key(const P& pair) {
    return pair.first;
  }
  int asked_ = 0;
};

// Volumes and flows, the quantities that settings.accuracy scales.
bool IsQuantity(const F::Range& r) {
  return std::string_view(r.why) == F::kVolume.why || std::string_view(r.why) == F::kSignedVolume.why;
}

// The value in hundredths when that is a whole number, as an example for the message.
std::string InHundredths(double v) {
  const double h = v * 100.0;
  if (!std::isfinite(h) || std::fabs(h) > 1e15 || std::fabs(h - std::round(h)) > 1e-6 * std::max(1.0, std::fabs(h)))
    return "";
  return FormatNumber(v) + " becomes " + std::to_string(static_cast<long long>(std::llround(h)));
}

const char* NodeTypeName(NodeTypes t) {
  switch (t) {
    case NodeTypes::Reservoir: return "Reservoir";
    case NodeTypes::NonStorage: return "NonStorage";
    case NodeTypes::Demand: return "Demand";
    case NodeTypes::Sink: return "Sink";
    default: return "Undefined";
  }
}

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

  ModelFileResult Read(const std::string& text);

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
  std::optional<std::int32_t> Int32(const json& v, const std::string& p, const F::Range& r) {
    return Int32(v, p, r.lo, r.hi, IsQuantity(r));
  }
  std::optional<float> Float(const json& v, const std::string& p, const F::Range& r) { return Float(v, p, r.lo, r.hi); }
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
  void ReadFixedFloats(const json& v, const std::string& p, std::array<float, N>& out, float fill, const F::Range& range) {
    out.fill(fill);
    if (!IsArray(v, p, N)) return;
    for (std::size_t i = 0; i < v.size(); ++i)
      if (auto x = Float(v[i], Child(p, i), range)) out[i] = *x;
  }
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

  void ReadSeries(const json& v, const std::string& p, TimeSeries& ts, bool isFloat, const F::Range& range);
  bool BuildInline(const json& rows, const std::string& p, bool isFloat, const F::Range& range, SeriesTable& table);
  void InstallSeries(TimeSeries& ts, const SeriesTable& table, bool isFloat, std::optional<bool> vby,
                     std::optional<bool> multi, const std::string& p, const std::string& firstRowPointer);
  void LoadCsvSeries();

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

// ---- Document -----------------------------------------------------------------------------

ModelFileResult Reader::Read(const std::string& text) {
  ModelFileResult result;
  TreeBuilder tree;
  bool parsed = false;
  try {
    parsed = json::sax_parse(text, &tree);
  } catch (const std::exception& e) {
    tree.errorText = e.what();
  }
  if (!parsed) {
    ModelFileError e{file_, "", tree.tooDeep ? Msg::kTooDeep : SyntaxMessage(tree.errorText), 0, 0};
    LineColumn(text, tree.errorByte, e.line, e.column);
    if (tree.tooDeep) e.line = 0;
    result.errors.push_back(std::move(e));
    return result;
  }
  for (const auto& p : tree.duplicatePointers) {
    const auto slash = p.rfind('/');
    Err(p, Msg::DuplicateKey(p.substr(slash + 1)));
  }
  const json& doc = tree.root;
  if (!doc.is_object()) {
    Err("", Msg::kNotAnObject);
    result.errors = std::move(errors_);
    return result;
  }

  model_ = std::make_unique<Model>();
  model_->fname = file_;
  // What the model's own operations report while it is read goes to it, not to a model that may
  // be running on another thread.
  const RunReferenceScope reports(model_.get());
  output_.switches.clear();
  for (const auto& s : F::OutputSwitches()) output_.switches.push_back(s.def);

  // Sections that others refer to come first, whatever their order in the file.
  static const char* const kTopKeys[] = {"$schema", "$comment", "formatVersion", "name", "settings", "time",
                                         "hydrologicStateTables", "output", "drawing", "nodes", "links",
                                         "reservoirGroups", "rules"};
  {
    std::string best;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
      const std::string& k = it.key();
      if (std::find_if(std::begin(kTopKeys), std::end(kTopKeys), [&](const char* t) { return k == t; }) != std::end(kTopKeys))
        continue;
      best.clear();
      std::size_t bestD = 4;
      for (const char* t : kTopKeys) {
        const std::size_t d = EditDistance(k, t);
        if (d < bestD) {
          bestD = d;
          best = t;
        }
      }
      Err(Child("", k), Msg::UnknownField(k, best));
    }
  }
  if (auto it = doc.find("$schema"); it != doc.end()) String(*it, "/$schema");
  if (auto it = doc.find("$comment"); it != doc.end()) String(*it, "/$comment");
  if (auto it = doc.find("formatVersion"); it == doc.end()) {
    Err("", Msg::MissingField("formatVersion"));
  } else if (auto v = Int32(*it, "/formatVersion"); v && *v != kModelFormatVersion) {
    Err("/formatVersion", "format version " + std::to_string(*v) + " is not supported (this is version " +
                              std::to_string(kModelFormatVersion) + ")");
  }
  if (auto it = doc.find("name"); it != doc.end())
    if (auto s = String(*it, "/name")) {
      CheckName(*s, "/name");
      model_->name = *s;
    }
  if (auto it = doc.find("settings"); it != doc.end()) ReadSettings(*it, "/settings");
  if (auto it = doc.find("time"); it != doc.end()) ReadTime(*it, "/time");
  else model_->TimeStepManager->UpdateTimeStepsInfo(model_->timeStep);
  if (doc.find("time") == doc.end()) givenDataEnd_ = model_->TimeStepManager->dataEndDate;
  if (auto it = doc.find("output"); it != doc.end()) ReadOutput(*it, "/output");
  if (auto it = doc.find("drawing"); it != doc.end()) ReadDrawing(*it, "/drawing");
  if (auto it = doc.find("rules"); it != doc.end()) ReadRules(*it, "/rules");

  const json* nodes = nullptr;
  const json* links = nullptr;
  if (auto it = doc.find("nodes"); it != doc.end() && IsArray(*it, "/nodes")) nodes = &*it;
  if (auto it = doc.find("links"); it != doc.end() && IsArray(*it, "/links")) links = &*it;
  if (nodes) CreateNodes(*nodes, "/nodes");
  if (links) CreateLinks(*links, "/links");
  if (auto it = doc.find("hydrologicStateTables"); it != doc.end()) ReadTables(*it, "/hydrologicStateTables");
  model_->numHydTables = model_->HydStateTables.empty() ? 1 : static_cast<std::int32_t>(model_->HydStateTables.size());

  // Second passes: every name is known now.
  if (nodes) {
    std::vector<Node*> byIndex;
    for (std::size_t i = 0; i < nodes->size(); ++i) {
      const std::string p = Child("/nodes", i);
      const json& o = (*nodes)[i];
      if (!o.is_object()) continue;
      auto nm = o.find("name");
      if (nm == o.end() || !nm->is_string()) continue;
      auto found = nodes_.find(nm->get_ref<const std::string&>());
      if (found == nodes_.end() || nodePointer_[found->first] != p) continue;  // a duplicate: reported already
      ReadNode(o, p, *found->second);
    }
  }
  if (links) {
    for (std::size_t i = 0; i < links->size(); ++i) {
      const std::string p = Child("/links", i);
      const json& o = (*links)[i];
      if (!o.is_object()) continue;
      auto nm = o.find("name");
      if (nm == o.end() || !nm->is_string()) continue;
      auto found = links_.find(nm->get_ref<const std::string&>());
      if (found == links_.end() || linkPointer_[found->first] != p) continue;
      ReadLink(o, p, *found->second);
    }
  }
  if (auto it = doc.find("reservoirGroups"); it != doc.end()) ReadGroups(*it, "/reservoirGroups");
  LoadCsvSeries();
  for (const auto& r : csvRequests_)
    if (std::find(result.inputFiles.begin(), result.inputFiles.end(), r.csvPath) == result.inputFiles.end())
      result.inputFiles.push_back(r.csvPath);
  CheckLinkMinimums();
  MarkAccrualLinks();

  SortIntoDocumentOrder(errors_);
  if (errors_.empty()) {
    // The model's own output switches: another model's stay as they are.
    const auto& sw = F::OutputSwitches();
    for (std::size_t i = 0; i < sw.size(); ++i) model_->controlinfo.*sw[i].flag = output_.switches[i];
    model_->controlinfo.noTimeStepsInMemory = output_.noTimeStepsInMemory;
    result.dataEndDate = givenDataEnd_;
    result.csvSeries = std::move(csvSources_);
    result.model = std::move(model_);
  }
  result.errors = std::move(errors_);
  return result;
}

void Reader::ReadSettings(const json& v, const std::string& p) {
  if (IsObject(v, p)) Dispatch(v, p, SettingsHandlers());
}

const Reader::Handlers& Reader::SettingsHandlers() {
  static const Handlers handlers = [] {
    Handlers h;
    for (const auto& f : F::ModelSettings())
      h[f.name] = [&f](Reader& r, const json& x, const std::string& q) { r.ReadScalar(f, x, q, *r.model_); };
    h["timeStep"] = [](Reader& r, const json& x, const std::string& q) {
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
    const double perStep = model_->timeStep == FluvixRunTimeStep::Monthly  ? 28
                           : model_->timeStep == FluvixRunTimeStep::Weekly ? 7
                           : model_->timeStep == FluvixRunTimeStep::Daily  ? 1
                                                                            : 5;
    if (days / perStep > kMaxTimeSteps)
      Err(Child(p, "endingDate"), "the run would have more than " + FormatNumber(kMaxTimeSteps) + " time steps");
  }
  if (errors_.size() != before) {
    dataStartKnown_ = false;
    return;
  }
  givenDataEnd_ = tm.dataEndDate;
  tm.UpdateTimeStepsInfo(model_->timeStep);
}

const Reader::Handlers& Reader::TimeHandlers() {
  static const Handlers handlers = [] {
    Handlers h;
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
  if (path.has_root_path() || inside.empty() || *inside.begin() == ".." || path.extension() != ".py") {
    Err(Child(p, "module"), Msg::Quoted(*name) +
                                " is not a Python file in the model's folder; a rule module is named by a relative "
                                "path that stays in it and ends in .py");
    return;
  }
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::path(baseDir_) / inside;
  // A text read without a folder (a model written back, checked again) has no module to find.
  if (!baseDir_.empty() && !std::filesystem::is_regular_file(full, ec)) {
    Err(Child(p, "module"), Msg::Quoted(*name) + " does not exist in the model's folder");
    return;
  }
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

// ---- Nodes and links: creation in file order ------------------------------------------------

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
        Err(Child(q, "name"), Msg::DuplicateName("node", *s, nodePointer_[*s]));
      } else {
        n->name = *s;
        nodePointer_[*s] = q;
        nodeNameAt_.resize(i + 1);
        nodeNameAt_[i] = *s;
      }
    }
    // An absent type keeps the model's default, NonStorage.
    auto ty = o.find("type");
    if (ty != o.end()) {
      if (auto t = Member(*ty, Child(q, "type"), {{"Reservoir", 1}, {"NonStorage", 2}, {"Demand", 3}, {"Sink", 4}}))
        n->SetNodeType(static_cast<NodeTypes>(*t));
    }
  }
}

void Reader::CreateLinks(const json& v, const std::string& p) {
  links_.reserve(v.size() * 2);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::string q = Child(p, i);
    const json& o = v[i];
    if (!o.is_object()) {
      model_->AddRealLink(nullptr, nullptr);  // keeps later links' numbers at their file positions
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
        name = nullptr;
      } else if (links_.count(*name)) {
        Err(Child(q, "name"), Msg::DuplicateName("link", *name, linkPointer_[*name]));
        name = nullptr;
      } else {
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
    Link* l = model_->AddRealLink(ends[0], ends[1]);
    if (name) {
      l->name = *name;
      links_.emplace(*name, l);
      linkPointer_[*name] = q;
    }
  }
}

void Reader::ReadTables(const json& v, const std::string& p) {
  if (!IsArray(v, p)) return;
  tableCount_ = v.size();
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
        if (t.hydDates.Count() > 0 && *d <= t.hydDates[t.hydDates.Count() - 1]) {
          r.Err(Child(qq, k), Msg::DatesOutOfOrder("date", d->ToIsoString(), t.hydDates[t.hydDates.Count() - 1].ToIsoString()));
          continue;
        }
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
    const int periods = std::max(1, t.hydDates.Count());
    if (!t.hydBounds.empty() && t.hydBounds.Cols() != periods)
      Err(Child(q, "hydBounds"), "each bound row needs one value per seasonal period (" + std::to_string(periods) +
                                     "), found " + std::to_string(t.hydBounds.Cols()));
    if (t.StateLevelIndex > t.NumHydBounds())
      Err(Child(q, "StateLevelIndex"), Msg::OutOfRange(std::to_string(t.StateLevelIndex), "0 to " + std::to_string(t.NumHydBounds())));
  }
}

// ---- Node and link fields ---------------------------------------------------------------------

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
      Gnode& g = *r.curNode_->graphics;
      Handlers gh;
      auto pair = [](float& a, float& b, const F::Range& range) {
        return [&a, &b, &range](Reader& rr, const json& y, const std::string& qq) {
          if (!rr.IsArray(y, qq, 2)) return;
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
      r.ReadLagList(x, q, r.curNode_->m->pumpLagi, "/nodes/*/pumpLagi/*/");
    };
    h["infLagi"] = [](Reader& r, const json& x, const std::string& q) {
      r.ReadLagList(x, q, r.curNode_->m->infLagi, "/nodes/*/infLagi/*/");
    };
    h["resBalance"] = [](Reader& r, const json& x, const std::string& q) {
      if (x.is_null()) return;
      if (!r.IsObject(x, q)) return;
      auto rb = std::make_unique<ResBalance>();
      Handlers bh;
      bh["incrPriorities"] = [&rb](Reader& rr, const json& y, const std::string& qq) {
        if (!rr.IsArray(y, qq)) return;
        const F::Range& range = F::RangeOf("/nodes/*/resBalance/incrPriorities/*");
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
      r.curNode_->m->resBalance = std::move(rb);
    };
    h["PartialFlows"] = [](Reader& r, const json& x, const std::string& q) {
      if (x.is_null()) return;
      if (!r.IsArray(x, q)) return;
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
    if (tail) tail->next = e;
    else head = e;
    tail = e;
    if (!v[i].contains("location")) Err(q, Msg::MissingField("location"));
    Handlers h;
    h["location"] = [e](Reader& r, const json& x, const std::string& qq) {
      if (x.is_null()) r.Err(qq, Msg::WrongType("a node name", "null"));
      else e->location = r.NodeRefValue(x, qq, NodeTypes::Undefined, "");
    };
    h["percent"] = [e, &percent](Reader& r, const json& x, const std::string& qq) {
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
  CheckNode(p, n);
}

void Reader::CheckNode(const std::string& p, const Node& n) {
  const Mnode& m = *n.m;
  if (n.NodeType() == NodeTypes::Reservoir) {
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
    if (got == want || (optional && got == 0)) return;
    Err(Child(p, key), std::string(key) + " has " + std::to_string(got) + " entries; " + baseKey + " has " + std::to_string(want));
  };
  const std::size_t rows = std::max({m.apoints.size(), m.cpoints.size(), m.epoints.size()});
  sameLength("apoints", m.apoints.size(), "the area-capacity-elevation table", rows, false);
  sameLength("cpoints", m.cpoints.size(), "the area-capacity-elevation table", rows, false);
  sameLength("epoints", m.epoints.size(), "the area-capacity-elevation table", rows, false);
  sameLength("hpoints", m.hpoints.size(), "the area-capacity-elevation table", rows, true);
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

const Reader::Handlers& Reader::LinkHandlers() {
  static const Handlers handlers = [] {
    Handlers h;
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
      if (x.is_boolean() && !x.get<bool>()) r.notAccrual_.insert(r.curLink_);
    };
    h["graphics"] = [](Reader& r, const json& x, const std::string& q) {
      if (!r.IsObject(x, q)) return;
      Glink& g = *r.curLink_->graphics;
      Handlers gh;
      gh["points"] = [&g](Reader& rr, const json& y, const std::string& qq) {
        if (!rr.IsArray(y, qq)) return;
        for (std::size_t i = 0; i < y.size(); ++i) {
          const std::string qi = Child(qq, i);
          if (!rr.IsArray(y[i], qi, 2)) continue;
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
      std::fill(out.begin(), out.end(), 0.0f);
      if (!r.IsArray(x, q, kMaxLagFactors)) return;
      const F::Range& range = F::RangeOf("/links/*/lagfactors/*");
      for (std::size_t i = 0; i < x.size(); ++i) out[i] = r.Float(x[i], Child(q, i), range).value_or(0);
    };
    h["waterRightsDate"] = [](Reader& r, const json& x, const std::string& q) {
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
  badMaxConstant_ = false;
  Dispatch(v, p, LinkHandlers());
  curLink_ = nullptr;
  if (v.contains("maxConstant") && !badMaxConstant_) {
    if (v.contains("maxVariable")) {
      Err(Child(p, "maxConstant"), Msg::kCapacityTwice);
    } else {
      // The builder reads a link's capacity from its series only: one row is a constant capacity.
      SeriesTable table(false, 1);
      table.SetInt(table.AddRow(model_->TimeStepManager->dataStartDate), 0, l.m->maxConstant);
      InstallSeries(l.m->maxVariable, table, false, std::nullopt, std::nullopt, Child(p, "maxConstant"), Child(p, "maxConstant"));
    }
  }
  if (auto c = v.find("loss_coef"); c != v.end() && l.m->loss_coef > 0.5f && l.m->loss_coef < 1.0f)
    Err(Child(p, "loss_coef"), Msg::OutOfRange(c->dump(), Msg::kLossCoefficientRange));
  if (const std::string why = RoutingLagProblem(*model_, l); !why.empty())
    Err(v.contains("lagfactors") ? Child(p, "lagfactors") : p, Msg::RoutingLinkLags(why));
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
    Link* l = links_.at(linkNameAt_[i]);
    if (!named.count(l) || !l->to || l->to->NodeType() != NodeTypes::Reservoir) continue;
    if (notAccrual_.count(l))
      Err(Child(Child("/links", i), "IsAccrualLink"),
          "it is the accrual link of an owner link, so it cannot be \"IsAccrualLink\": false");
    else
      l->IsAccrualLink = true;
  }
}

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

void Reader::ReadGroups(const json& v, const std::string& p) {
  if (!IsArray(v, p)) return;
  std::unordered_map<Node*, std::string> member;  // reservoir -> where it joined a group
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::string q = Child(p, i);
    if (!IsObject(v[i], q)) continue;
    Node* mother = nullptr;
    std::vector<Node*> children;
    bool bad = false;
    auto join = [&](Node* n, const std::string& where) {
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
      if (x.empty()) r.Err(qq, "a group needs at least one child");
      for (std::size_t k = 0; k < x.size(); ++k) {
        const std::string qk = Child(qq, k);
        Node* c = x[k].is_null() ? nullptr : r.NodeRefValue(x[k], qk, NodeTypes::Reservoir, "group members are reservoirs");
        if (x[k].is_null()) r.Err(qk, Msg::WrongType("a reservoir name", "null"));
        if (!c || !join(c, qk)) {
          bad = true;
          continue;
        }
        children.push_back(c);
      }
    };
    if (!v[i].contains("mother")) Err(q, Msg::MissingField("mother"));
    if (!v[i].contains("children")) Err(q, Msg::MissingField("children"));
    Dispatch(v[i], q, h);
    if (bad || !mother || children.empty()) continue;
    // The mother leads the ring, followed by her children in the order given.
    mother->myMother = nullptr;
    mother->parentFlag = true;
    mother->numChildren = static_cast<std::int32_t>(children.size());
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
    for (const Node* c : children) held += c->m->starting_volume;
    if (held > mother->m->starting_volume)
      Err(Child(nodePointer_[mother->name], "starting_volume"),
          "starting_volume " + std::to_string(mother->m->starting_volume) + " is below what her children start with (" +
              std::to_string(held) + "): a mother's starting_volume is the water of the whole reservoir, her children's included");
  }
}

// ---- Series -----------------------------------------------------------------------------------

void Reader::ReadSeries(const json& v, const std::string& p, TimeSeries& ts, bool isFloat, const F::Range& range) {
  if (v.is_array()) {
    SeriesTable table(isFloat, 1);
    if (BuildInline(v, p, isFloat, range, table)) InstallSeries(ts, table, isFloat, std::nullopt, std::nullopt, p, Child(Child(p, 0), 0));
    return;
  }
  if (!v.is_object()) {
    Err(p, Msg::WrongType("an array of dated rows or a series object", Describe(v)));
    return;
  }
  const json* rows = nullptr;
  const json* csv = nullptr;
  SeriesRequest req;
  req.series = &ts;
  req.isFloat = isFloat;
  req.range = &range;
  req.pointer = p;
  Handlers h;
  h["rows"] = [&rows](Reader& r, const json& x, const std::string& q) {
    if (r.IsArray(x, q)) rows = &x;
  };
  h["csv"] = [&csv](Reader& r, const json& x, const std::string& q) {
    if (r.String(x, q)) csv = &x;
  };
  h["columns"] = [&req](Reader& r, const json& x, const std::string& q) {
    if (x.is_string()) {
      req.columns.push_back(x.get<std::string>());
      return;
    }
    if (!r.IsArray(x, q)) return;
    if (x.empty()) r.Err(q, "name at least one column");
    for (std::size_t i = 0; i < x.size(); ++i)
      if (auto s = r.String(x[i], Child(q, i))) req.columns.push_back(*s);
  };
  h["units"] = [&ts](Reader& r, const json& x, const std::string& q) {
    if (auto s = r.String(x, q)) ts.units = *s;
  };
  h["Interpolate"] = [&ts](Reader& r, const json& x, const std::string& q) { ts.Interpolate = r.Bool(x, q).value_or(false); };
  h["VariesByYear"] = [&req](Reader& r, const json& x, const std::string& q) { req.variesByYear = r.Bool(x, q); };
  h["MultiColumn"] = [&req](Reader& r, const json& x, const std::string& q) { req.multiColumn = r.Bool(x, q); };
  Dispatch(v, p, h);
  if (rows && csv) {
    Err(p, "give either \"rows\" or \"csv\", not both");
    return;
  }
  if (!csv && !req.columns.empty()) Err(Child(p, "columns"), "\"columns\" selects columns of a \"csv\" file");
  if (rows) {
    SeriesTable table(isFloat, 1);
    if (BuildInline(*rows, Child(p, "rows"), isFloat, range, table))
      InstallSeries(ts, table, isFloat, req.variesByYear, req.multiColumn, p, Child(Child(Child(p, "rows"), 0), 0));
  } else if (csv) {
    req.csvName = csv->get<std::string>();
    std::filesystem::path path(req.csvName);
    // A model names its own data; reading elsewhere (a secret, a device) takes the user's consent.
    if (!options_.allowOutsidePaths) {
      const std::filesystem::path inside = path.lexically_normal();
      if (path.has_root_path() || (!inside.empty() && *inside.begin() == "..")) {
        Err(Child(p, "csv"), Msg::Quoted(req.csvName) +
                                 " is outside the model's folder; CSV paths are relative to it and stay in it "
                                 "(allow other paths with --allow-outside-paths)");
        return;
      }
    }
    if (path.is_relative() && !baseDir_.empty()) path = std::filesystem::path(baseDir_) / path;
    req.csvPath = path.lexically_normal().string();
    csvRequests_.push_back(std::move(req));
  } else {
    InstallSeries(ts, SeriesTable(isFloat, 1), isFloat, req.variesByYear, req.multiColumn, p, p);
  }
}

bool Reader::BuildInline(const json& rows, const std::string& p, bool isFloat, const F::Range& range, SeriesTable& table) {
  const std::size_t before = errors_.size();
  std::size_t states = 0;
  Date prev;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string q = Child(p, i);
    const json& row = rows[i];
    if (!row.is_array() || row.size() < 2) {
      Err(q, Msg::WrongType("a row [date, value, ...]", Describe(row)));
      continue;
    }
    if (i == 0) {
      states = row.size() - 1;
      table = SeriesTable(isFloat, static_cast<int>(states));
    } else if (row.size() - 1 != states) {
      Err(q, "row has " + std::to_string(row.size() - 1) + " values; the first row has " + std::to_string(states));
      continue;
    }
    auto d = DateValue(row[0], Child(q, 0));
    if (!d) continue;
    if (i > 0 && *d <= prev) {
      Err(Child(q, 0), Msg::DatesOutOfOrder("date", d->ToIsoString(), "row's " + prev.ToIsoString()));
      continue;
    }
    prev = *d;
    const int r = table.AddRow(*d);
    for (std::size_t s = 0; s < states; ++s) {
      const json& cell = row[s + 1];
      if (isFloat) {
        if (auto x = Float(cell, Child(q, s + 1), range)) table.SetFloat(r, static_cast<int>(s), *x);
      } else if (auto x = Int32(cell, Child(q, s + 1), range)) {
        table.SetInt(r, static_cast<int>(s), *x);
      }
    }
  }
  return errors_.size() == before;
}

void Reader::InstallSeries(TimeSeries& ts, const SeriesTable& table, bool isFloat, std::optional<bool> vby,
                           std::optional<bool> multi, const std::string& p, const std::string& firstRowPointer) {
  const Date start = model_->TimeStepManager->dataStartDate;
  if (table.RowCount() > 0 && table.GetDate(0) != start) {
    if (dataStartKnown_) Err(firstRowPointer, Msg::FirstRowNotDataStart(table.GetDate(0).ToIsoString(), start.ToIsoString()));
    return;
  }
  try {
    if (isFloat) ts.setDataF(table, start);
    else ts.setDataL(table, start);
  } catch (const FluvixException& e) {
    Err(p, e.what());
    return;
  }
  if (vby) ts.VariesByYear = *vby;
  if (multi) ts.MultiColumn = *multi;
}

void Reader::LoadCsvSeries() {
  // Each file is read once, keeping only the columns some series asks for.
  std::map<std::string, std::vector<const SeriesRequest*>> byFile;
  for (const auto& r : csvRequests_) byFile[r.csvPath].push_back(&r);
  for (const auto& [path, requests] : byFile) {
    bool all = false;
    std::set<std::string> wanted;
    for (const SeriesRequest* r : requests) {
      if (r->columns.empty()) all = true;
      wanted.insert(r->columns.begin(), r->columns.end());
    }
    const CsvSeriesFile f = ReadCsvSeriesFile(path, all ? nullptr : &wanted);
    if (!f.error.empty()) {
      for (const SeriesRequest* r : requests) Err(Child(r->pointer, "csv"), r->csvName + ": " + f.error);
      continue;
    }
    for (const SeriesRequest* r : requests) {
      std::vector<std::size_t> cols;
      if (r->columns.empty()) {
        for (std::size_t c = 0; c < f.valueColumns.size(); ++c) cols.push_back(c);
      } else {
        bool ok = true;
        for (const auto& name : r->columns) {
          auto it = std::find(f.valueColumns.begin(), f.valueColumns.end(), name);
          if (it == f.valueColumns.end()) {
            const std::string like = suggester_.Closest(name, f.valueColumns);
            Err(Child(r->pointer, "columns"), r->csvName + " has no column " + Msg::Quoted(EchoCell(name)) +
                                                  (like.empty() ? "" : " (did you mean " + Msg::Quoted(EchoCell(like)) + "?)"));
            ok = false;
          } else {
            cols.push_back(static_cast<std::size_t>(it - f.valueColumns.begin()));
          }
        }
        if (!ok) continue;
      }
      // A header without rows is a mistake (a truncated export), not a series of zeros.
      if (f.dates.empty()) {
        std::string names;
        for (std::size_t c : cols) names += (names.empty() ? "" : ", ") + Msg::Quoted(EchoCell(f.valueColumns[c]));
        Err(Child(r->pointer, "csv"), r->csvName + ": column " + names + " has no rows");
        continue;
      }
      SeriesTable table(r->isFloat, static_cast<int>(cols.size()));
      bool ok = true;
      const F::Range& range = *r->range;
      for (std::size_t row = 0; row < f.dates.size() && ok; ++row) {
        const int tr = table.AddRow(f.dates[row]);
        for (std::size_t s = 0; s < cols.size(); ++s) {
          const double v = f.values[cols[s]][row];
          auto fail = [&](const std::string& what) {
            Err(Child(r->pointer, "csv"), r->csvName + ": line " + std::to_string(f.lines[row]) + ": column " +
                                              Msg::Quoted(EchoCell(f.valueColumns[cols[s]])) + ": " + what);
            ok = false;
          };
          if (r->isFloat) {
            if (std::fabs(v) >= kFloatLimit) {
              fail(Msg::OutOfRange(FormatNumber(v), std::isinf(range.lo) && std::isinf(range.hi)
                                                        ? "a 32-bit float"
                                                        : RangeText(range.lo, range.hi)));
              break;
            }
            if (v < range.lo || v > range.hi) {
              fail(Msg::OutOfRange(FormatNumber(v), RangeText(range.lo, range.hi)));
              break;
            }
            table.SetFloat(tr, static_cast<int>(s), static_cast<float>(v));
          } else {
            if (std::floor(v) != v) {
              fail(IsQuantity(range) ? Msg::NotWholeQuantity(FormatNumber(v), model_->accuracy != 0, InHundredths(v))
                                     : Msg::WrongType("an integer", FormatNumber(v)));
              break;
            }
            if (v < INT32_MIN || v > INT32_MAX) {
              const double lo = std::max(range.lo, static_cast<double>(INT32_MIN));
              const double hi = std::min(range.hi, static_cast<double>(INT32_MAX));
              fail(Msg::OutOfRange(FormatNumber(v), RangeText(lo, hi) +
                                                        (lo == INT32_MIN && hi == INT32_MAX ? ", a 32-bit integer" : "")));
              break;
            }
            if (v < range.lo || v > range.hi) {
              fail(Msg::OutOfRange(FormatNumber(v), RangeText(range.lo, range.hi)));
              break;
            }
            table.SetInt(tr, static_cast<int>(s), static_cast<std::int32_t>(v));
          }
        }
      }
      if (!ok) continue;
      InstallSeries(*r->series, table, r->isFloat, r->variesByYear, r->multiColumn, r->pointer, Child(r->pointer, "csv"));
      csvSources_.push_back({r->pointer, r->csvName, f.lines, r->series});
    }
  }
}

}  // namespace

namespace ModelFileFields {

namespace {
template <class H>
std::vector<std::string> KeysOf(const H& handlers) {
  std::vector<std::string> keys;
  for (const auto& [k, _] : handlers) keys.push_back(k);
  keys.push_back("$comment");
  return keys;
}
}  // namespace

std::vector<std::string> NodeKeys() { return KeysOf(Reader::NodeHandlers()); }
std::vector<std::string> LinkKeys() { return KeysOf(Reader::LinkHandlers()); }
std::vector<std::string> SettingsKeys() { return KeysOf(Reader::SettingsHandlers()); }
std::vector<std::string> TimeKeys() { return KeysOf(Reader::TimeHandlers()); }
std::vector<std::string> OutputKeys() { return KeysOf(Reader::OutputHandlers()); }

}  // namespace ModelFileFields

ModelFileResult LoadModelString(const std::string& text, const std::string& fileName, const std::string& baseDir,
                                const ModelLoadOptions& options) {
  Reader r(fileName, baseDir, options);
  return r.Read(text);
}

ModelFileResult LoadModelFile(const std::string& path, const ModelLoadOptions& options) {
  std::string text;
  if (std::string why = ReadWholeFile(path, text); !why.empty()) {
    ModelFileResult r;
    r.errors.push_back(ModelFileError{path, "", std::move(why), 0, 0});
    return r;
  }
  const std::filesystem::path base = std::filesystem::path(path).parent_path();
  return LoadModelString(text, path, base.string(), options);
}

}  // namespace Kwe::Fluvix::FluvixModel
