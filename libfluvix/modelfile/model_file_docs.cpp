// The field reference page and the schema's descriptions, built from the documentation table,
// the field table (ranges, defaults) and the schema (each value's kind).

#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "libfluvix/common/fluvix_exception.h"
#include "libfluvix/modelfile/model_file_docs.h"
#include "libfluvix/modelfile/model_file_fields.h"

namespace Kwe::Fluvix::FluvixModel::ModelFileDocs {

namespace {

using ojson = nlohmann::ordered_json;
namespace F = ModelFileFields;

std::string Number(double v) {
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  if (std::floor(v) == v && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7g", v);
  return buf;
}

// What the field table knows about a key.
struct Known {
  std::optional<F::Range> range;
  std::optional<ojson> def;  // default from the field table
  std::string defText;       // a default the table gives but JSON cannot show in one value
};

template <class R>
ojson ScalarDefault(const F::Scalar<R>& f) {
  return std::visit(
      [&](auto member) -> ojson {
        using T = std::remove_reference_t<decltype(std::declval<R>().*member)>;
        if constexpr (std::is_same_v<T, bool>) return f.def != 0;
        else if constexpr (std::is_same_v<T, std::string>) return "";
        else if constexpr (std::is_same_v<T, float>) return std::stod(Number(f.def));
        else return static_cast<std::int64_t>(f.def);
      },
      f.member);
}
template <class R>
ojson ListDefault(const F::List<R>& f) {
  ojson a = ojson::array();
  for (double d : f.def) a.push_back(static_cast<std::int64_t>(d));
  return a;
}

template <class Fields>
bool FindScalar(const Fields& fields, const std::string& key, Known& k) {
  for (const auto& f : fields)
    if (key == f.name) {
      if (f.range.lo != -F::kNoLimit || f.range.hi != F::kNoLimit || f.range.why[0]) k.range = f.range;
      k.def = ScalarDefault(f);
      return true;
    }
  return false;
}

Known FromTable(const ObjectDoc& o, const std::string& key) {
  Known k;
  const std::string id = o.id;
  if (id == "settings" && FindScalar(F::ModelSettings(), key, k)) return k;
  if (id == "drawing" && FindScalar(F::ModelDrawing(), key, k)) return k;
  if (id == "drawingGraphics" && FindScalar(F::ModelGraphics(), key, k)) return k;
  if (id == "node" && FindScalar(F::NodeScalars(), key, k)) return k;
  if (id == "link" && FindScalar(F::LinkScalars(), key, k)) return k;
  if (id == "output") {
    for (const auto& s : F::OutputSwitches())
      if (key == s.name) {
        k.def = s.def;
        return k;
      }
    if (key == "noTimeStepsInMemory") k.def = F::kDefaultTimeStepsInMemory;
  }
  if (id == "node") {
    for (const auto& f : F::NodeLists())
      if (key == f.name) {
        k.range = f.range;
        k.def = ListDefault(f);
        return k;
      }
    for (const auto& f : F::NodeMonthly())
      if (key == f.name) {
        k.range = f.range;
        k.defText = "12 entries of " + Number(f.fill);
      }
    for (const auto& f : F::NodeSeries())
      if (key == f.name) k.range = f.range;
    if (k.range) return k;
  }
  if (id == "link") {
    for (const auto& f : F::LinkLists())
      if (key == f.name) {
        k.range = f.range;
        k.def = ListDefault(f);
        return k;
      }
  }
  // Fields handled by name keep their ranges in the table of pointer patterns.
  const std::string base = std::string(o.where) + "/" + key;
  for (const std::string& p : {base, base + "/*", base + "/*/*"})
    for (const auto& r : F::HandledByName())
      if (p == r.where) {
        k.range = r.range;
        return k;
      }
  return k;
}

// The schema property of a documented key.
const ojson& SchemaProperty(const ojson& schema, const ObjectDoc& o, const std::string& key) {
  const ojson& props = schema.at(ojson::json_pointer(o.schema));
  if (!props.contains(key))
    throw FluvixException("model.schema.json has no property \"" + key + "\" at " + o.schema);
  return props.at(key);
}

std::string RefKind(const std::string& ref) {
  static const std::map<std::string, std::string> kinds = {
      {"#/$defs/date", "date"},
      {"#/$defs/nodeRef", "node name or null"},
      {"#/$defs/linkRef", "link name or null"},
      {"#/$defs/tableRef", "table name, or table number (0 = none)"},
      {"#/$defs/matrix", "rows of numbers"},
      {"#/$defs/series", "time series: inline rows or a series object"},
      {"#/$defs/seriesRows", "dated rows"},
      {"#/$defs/settings", "object"},
      {"#/$defs/time", "object"},
      {"#/$defs/output", "object"},
      {"#/$defs/drawing", "object"},
      {"#/$defs/nodeGraphics", "object"},
      {"#/$defs/linkGraphics", "object"},
  };
  auto it = kinds.find(ref);
  return it == kinds.end() ? "object" : it->second;
}

std::string Plural(const std::string& k) {
  if (k.rfind("list", 0) == 0) return "lists" + k.substr(4);
  if (const auto at = k.find(" name or null"); at != std::string::npos) return k.substr(0, at) + " names or null";
  return k + "s";
}

std::string Kind(const ojson& p) {
  if (p.contains("enum")) {
    std::string s = "one of";
    for (std::size_t i = 0; i < p["enum"].size(); ++i) s += std::string(i ? ", `" : " `") + p["enum"][i].get<std::string>() + "`";
    return s;
  }
  if (p.contains("const")) return "exactly " + p["const"].dump();
  if (p.contains("$ref")) return RefKind(p["$ref"].get<std::string>());
  if (p.contains("oneOf")) {
    std::string s;
    for (const auto& alt : p["oneOf"]) s += (s.empty() ? "" : ", or ") + Kind(alt);
    return s;
  }
  if (!p.contains("type")) return "any";
  const ojson& t = p["type"];
  if (t.is_array()) {
    std::string s;
    for (const auto& x : t) {
      ojson one = p;
      one["type"] = x;
      s += (s.empty() ? "" : ", or ") + (x == "null" ? std::string("null") : Kind(one));
    }
    return s;
  }
  const std::string type = t.get<std::string>();
  if (type == "array") {
    std::string s = "list";
    if (p.contains("items")) s += " of " + Plural(Kind(p["items"]));
    if (p.contains("maxItems")) s += " (at most " + p["maxItems"].dump() + ")";
    if (p.contains("minItems")) s += " (at least " + p["minItems"].dump() + ")";
    return s;
  }
  if (type == "integer") return "integer";
  if (type == "number") return "number";
  if (type == "boolean") return "true or false";
  if (type == "string") return "text";
  if (type == "object") return "object";
  return type;
}

std::string RangeText(const F::Range& r) {
  if (std::isinf(r.lo) && std::isinf(r.hi)) return "any value";
  if (std::isinf(r.hi)) return "at least " + Number(r.lo);
  if (std::isinf(r.lo)) return "at most " + Number(r.hi);
  return Number(r.lo) + " to " + Number(r.hi);
}

std::string DefaultText(const FieldDoc& f, const Known& k) {
  // One source for each default: a text beside a table default could disagree with it.
  if ((k.def || !k.defText.empty()) && f.def[0])
    throw FluvixException(std::string(f.object) + "/" + f.key + " documents a default; the field table has it");
  if (k.def) return "`" + k.def->dump() + "`";
  if (!k.defText.empty()) return k.defText;
  const std::string d = f.def;
  // A default written as JSON is shown as code, prose as it is.
  return ojson::accept(d) ? "`" + d + "`" : d;
}

// Names of other objects are what a reference refers to, not a unit.
std::string UnitLabel(const FieldDoc& f) {
  return std::string(f.unit).find("name") != std::string::npos ? "Refers to" : "Unit";
}

std::string Anchor(const FieldDoc& f) { return std::string(f.object) + "-" + f.key; }

void RenderField(std::ostringstream& out, const ojson& schema, const ObjectDoc& o, const FieldDoc& f) {
  const Known k = FromTable(o, f.key);
  out << "<a id=\"" << Anchor(f) << "\"></a>\n#### `" << f.key << "`\n\n" << f.meaning << "\n\n";
  const std::string kind = Kind(SchemaProperty(schema, o, f.key));
  out << "- Value: " << kind << "\n";
  if (k.range) {
    const bool many = kind.rfind("list", 0) == 0 || kind.rfind("time series", 0) == 0 || kind.rfind("rows", 0) == 0;
    out << "- Range: " << (many ? "each value " : "") << RangeText(*k.range)
        << (k.range->why[0] ? std::string(" (") + k.range->why + ")" : "") << "\n";
  }
  if (f.unit[0]) out << "- " << UnitLabel(f) << ": " << f.unit << "\n";
  out << "- Default: " << DefaultText(f, k) << "\n";
  out << "- Read by: " << f.process << "\n";
  out << "- Example: `" << f.example << "`\n\n";
}

}  // namespace

std::string RenderReference(const std::string& schemaText) {
  const ojson schema = ojson::parse(schemaText);
  std::ostringstream out;
  out << "<!-- Generated by fluvix-docgen from the model file's field table; do not edit by hand.\n"
         "     Regenerate with: cmake --build BUILD_DIR --target model-docs -->\n\n"
         "# Model file fields\n\n"
         "Every key the model file accepts, with its meaning, value, unit, default, the part of the engine\n"
         "that reads it, and an example. The format itself (sections, names, series, errors) is described\n"
         "in [model-format.md](model-format.md); [model.schema.json](model.schema.json) carries the same\n"
         "texts for editors. Ranges and defaults come from the reader's own field table.\n\n"
      << Conventions() << "\n## Contents\n\n";
  for (const auto& o : Objects()) out << "- [" << o.title << "](#" << o.id << ")\n";
  out << "- [Index of keys](#index)\n\n";
  for (const auto& o : Objects()) {
    out << "<a id=\"" << o.id << "\"></a>\n## " << o.title << "\n\n" << o.intro << "\n\n";
    std::vector<std::string> groups;
    for (const auto& g : Groups())
      if (std::string(g.object) == o.id) groups.push_back(g.group);
    if (groups.empty()) groups.push_back("");
    for (const auto& g : groups) {
      if (!g.empty()) {
        out << "### " << g << "\n\n";
        for (const auto& gd : Groups())
          if (std::string(gd.object) == o.id && g == gd.group && gd.intro[0]) out << gd.intro << "\n\n";
      }
      for (const auto& f : Fields())
        if (std::string(f.object) == o.id && g == f.group) RenderField(out, schema, o, f);
    }
  }
  out << "<a id=\"index\"></a>\n## Index of keys\n\n| Key | Where |\n|---|---|\n";
  std::multimap<std::string, const FieldDoc*> byKey;
  for (const auto& f : Fields()) byKey.emplace(f.key, &f);
  for (const auto& [key, f] : byKey) {
    std::string where;
    for (const auto& o : Objects())
      if (std::string(o.id) == f->object) where = o.title;
    if (f->group[0]) where += ", " + std::string(f->group);
    out << "| [`" << key << "`](#" << Anchor(*f) << ") | " << where << " |\n";
  }
  return out.str();
}

namespace {

// Sets minimum and maximum of a number property (or of the numbers inside its lists) to the range:
// an open side is the 32-bit limit for integers and no limit for real numbers.
void ApplyLimits(ojson& p, const F::Range& r) {
  if (!p.contains("type")) return;
  std::string type;
  if (p["type"].is_string()) type = p["type"].get<std::string>();
  else if (p["type"].is_array())  // ["array", "null"]: a list that may be left out with null
    for (const auto& t : p["type"])
      if (t == "array") type = "array";
  if (type == "array") {
    if (p.contains("items")) ApplyLimits(p["items"], r);
    return;
  }
  if (type != "integer" && type != "number") return;
  const bool isInt = type == "integer";
  auto set = [&](const char* key, double v, double intLimit) {
    if (std::isinf(v) && !isInt) p.erase(key);
    else if (std::isinf(v)) p[key] = static_cast<std::int64_t>(intLimit);
    else if (std::floor(v) == v) p[key] = static_cast<std::int64_t>(v);  // 1e7 reads better as 10000000
    else p[key] = v;
  };
  set("minimum", r.lo, -2147483648.0);
  set("maximum", r.hi, 2147483647.0);
}

}  // namespace

std::string UpdateSchema(const std::string& schemaText) {
  ojson schema = ojson::parse(schemaText);
  for (const auto& o : Objects()) {
    for (const auto& f : Fields()) {
      if (std::string(f.object) != o.id) continue;
      (void)SchemaProperty(schema, o, f.key);
      ojson& p = schema[ojson::json_pointer(o.schema)][f.key];
      const Known k = FromTable(o, f.key);
      std::string d = f.meaning;
      if (f.unit[0]) d += " " + UnitLabel(f) + ": " + std::string(f.unit) + ".";
      const std::string def = DefaultText(f, k);
      if (std::string(f.def) != "none") d += " Default: " + def + ".";
      d += " Read by: " + std::string(f.process) + ".";
      p["description"] = d;
      if (k.def) p["default"] = *k.def;
      if (k.range) ApplyLimits(p, *k.range);
    }
  }
  return schema.dump(2) + "\n";
}

}  // namespace Kwe::Fluvix::FluvixModel::ModelFileDocs
