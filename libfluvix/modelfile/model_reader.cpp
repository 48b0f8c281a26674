// Reading a model file: the text is parsed into a JSON tree (keeping duplicate keys and syntax
// positions), then checked section by section while the model is built. Every problem is
// recorded with its JSON pointer and reading goes on, so one pass lists all errors; the model is
// dropped at the end when there was any.

#include "libfluvix/modelfile/model_reader_internal.h"

namespace Kwe::Fluvix::FluvixModel {

// A line above 0 marks a syntax error, shown as "m.json:3:5: ..."; otherwise the JSON pointer
// gives the place, and a problem with the document as a whole has neither.
std::string ModelFileError::ToString() const {
  if (line > 0) return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
  if (pointer.empty()) return file + ": " + message;
  return file + ":" + pointer + ": " + message;
}

namespace ModelReading {

namespace {

// Number of containers that may be open at once: Open accepts the 200th and refuses the 201st.
constexpr std::size_t kMaxDepth = 200;

// ---- Parsing ------------------------------------------------------------------------------

// Builds the tree like nlohmann's own parser, but records duplicate keys (which the library
// would silently overwrite) and stops on absurd nesting.
class TreeBuilder : public json::json_sax_t {
 public:
  json root;
  std::vector<std::string> duplicatePointers;
  bool tooDeep = false;
  // Offset into the text, set by parse_error; it stays 0 when parsing ends for another reason.
  std::size_t errorByte = 0;
  std::string errorText;

  // Returning true tells the parser to go on. Put returns the address of the stored value, so a
  // scalar does not stop the parse.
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
    // This test must come before obj[k], which creates the member and would make every key look
    // repeated. The later value then overwrites the earlier one in the tree.
    if (obj.contains(k)) duplicatePointers.push_back(PointerOfTop() + "/" + EscapeToken(k));
    // The value arrives in a later callback, so its place is remembered here until Put fills it.
    slot_ = &obj[k];
    key_ = k;
    return true;
  }
  bool parse_error(std::size_t position, const std::string& lastToken, const nlohmann::detail::exception& ex) override {
    // The position is just past the offending token; point at its start instead.
    errorByte = position >= lastToken.size() ? position - lastToken.size() : 0;
    // Returning false ends the parse, so a text yields at most one syntax error.
    errorText = ex.what();
    return false;
  }

 private:
  template <class V>
  json* Put(V&& v) {
    // With no container open, the value is the document itself.
    if (stack_.empty()) {
      root = json(std::forward<V>(v));
      return &root;
    }
    json& top = *stack_.back();
    if (top.is_array()) {
      // Growing an array may move its elements, but none of them is on stack_ at this moment: an
      // element that is a container has been closed before its next sibling arrives. The pointers
      // on stack_ therefore stay valid.
      top.emplace_back(std::forward<V>(v));
      return &top.back();
    }
    *slot_ = json(std::forward<V>(v));
    return slot_;
  }
  bool Open(json&& container) {
    // Returning false here stops the parser without a call to parse_error, so tooDeep is what
    // tells Read the reason.
    if (stack_.size() >= kMaxDepth) {
      tooDeep = true;
      return false;
    }
    std::string token;
    // The token is taken before Put, while the array's size is still the index of the element to
    // come: 0 for the first, 1 for the second.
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
    // Starts at 1 because the root's token is an empty placeholder: the tokens "", "nodes", "2"
    // give "/nodes/2".
    for (std::size_t i = 1; i < tokens_.size(); ++i) p += "/" + tokens_[i];
    return p;
  }

  // stack_ and tokens_ grow and shrink together: tokens_[i] is the key or index under which
  // stack_[i] sits in its parent.
  std::vector<json*> stack_;
  std::vector<std::string> tokens_;
  json* slot_ = nullptr;
  std::string key_;
};

// nlohmann's text starts with "[json.exception.parse_error.101] parse error at line 3, column 5: ".
std::string SyntaxMessage(const std::string& what) {
  // Cuts the library's own prefix, since the position is reported separately through line and
  // column. A text without ": " is kept whole.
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
  // The position in this list is the sort rank, so a section added to the format needs its place
  // here as well as in kTopKeys in Read.
  static const char* const kSections[] = {"$schema", "$comment", "formatVersion", "name", "settings", "time",
                                          "hydrologicStateTables", "output", "drawing", "nodes", "links",
                                          "reservoirGroups", "rules"};
  auto tokens = [](const std::string& p) {
    std::vector<std::string> t;
    // Skips the leading slash: "/nodes/3" splits into "nodes" and "3", and an empty pointer into
    // nothing.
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
    // Unknown sections rank after all the known ones.
    return static_cast<int>(std::size(kSections));
  };
  auto isIndex = [](const std::string& t) {
    // At most nine digits, so that std::stol cannot overflow even where long has 32 bits.
    return !t.empty() && t.size() < 10 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // (section, entry position); -1 for no section or no entry. Equal keys keep the order found.
  auto key = [&](const ModelFileError& e) {
    const auto t = tokens(e.pointer);
    const int section = t.empty() ? -1 : rank(t[0]);
    // "/nodes/12/name" gets the key (9, 12), while "/nodes" itself gets (9, -1) and so comes
    // before its entries.
    const long entry = t.size() > 1 && isIndex(t[1]) ? std::stol(t[1]) : -1;
    return std::pair{section, entry};
  };
  // The sort has to be stable: errors within one entry have equal keys and would otherwise lose
  // the order in which they were found.
  std::stable_sort(errors.begin(), errors.end(),
                   [&](const ModelFileError& a, const ModelFileError& b) { return key(a) < key(b); });
}

}  // namespace

// ---- Document -----------------------------------------------------------------------------

ModelFileResult Reader::Read(const std::string& text) {
  ModelFileResult result;
  TreeBuilder tree;
  bool parsed = false;
  try {
    parsed = json::sax_parse(text, &tree);
  } catch (const std::exception& e) {
    // An exception leaves parsed false and is reported like a syntax error.
    tree.errorText = e.what();
  }
  // A text that does not parse returns this one error; duplicate keys noted before it are not
  // listed, as they have not reached errors_ yet.
  if (!parsed) {
    ModelFileError e{file_, "", tree.tooDeep ? Msg::kTooDeep : SyntaxMessage(tree.errorText), 0, 0};
    LineColumn(text, tree.errorByte, e.line, e.column);
    if (tree.tooDeep) e.line = 0;
    result.errors.push_back(std::move(e));
    return result;
  }
  for (const auto& p : tree.duplicatePointers) {
    // A slash inside a key is escaped in a pointer token, so the last slash is the one before the
    // key.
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
  // Starts from the defaults, in the order of F::OutputSwitches(); the copy into controlinfo at
  // the end pairs the two by index.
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
      // Names four or more edits away are not suggested, and of equally close ones the first in
      // kTopKeys wins. For "nodez", "name" is taken at 3 edits and then replaced by "nodes" at 1.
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
  // These two are only checked to be strings; their text is not used.
  if (auto it = doc.find("$schema"); it != doc.end()) String(*it, "/$schema");
  if (auto it = doc.find("$comment"); it != doc.end()) String(*it, "/$comment");
  // Int32 reports a value of the wrong type itself, so the version message is left for a valid
  // integer that differs.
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
  // Int words its message about a decimal quantity by model_->accuracy, so the settings are read
  // ahead of the sections that hold volumes and flows.
  if (auto it = doc.find("settings"); it != doc.end()) ReadSettings(*it, "/settings");
  if (auto it = doc.find("time"); it != doc.end()) ReadTime(*it, "/time");
  else model_->TimeStepManager->UpdateTimeStepsInfo(model_->timeStep);
  // Without a time section the data end is the one the time step manager holds after the update
  // above.
  if (doc.find("time") == doc.end()) givenDataEnd_ = model_->TimeStepManager->dataEndDate;
  if (auto it = doc.find("output"); it != doc.end()) ReadOutput(*it, "/output");
  if (auto it = doc.find("drawing"); it != doc.end()) ReadDrawing(*it, "/drawing");
  if (auto it = doc.find("rules"); it != doc.end()) ReadRules(*it, "/rules");

  // These stay null when the section is absent or not an array, which skips both passes over it.
  // They point into tree, which lives until Read returns.
  const json* nodes = nullptr;
  const json* links = nullptr;
  if (auto it = doc.find("nodes"); it != doc.end() && IsArray(*it, "/nodes")) nodes = &*it;
  if (auto it = doc.find("links"); it != doc.end() && IsArray(*it, "/links")) links = &*it;
  // Creates all objects before any is read in full, so a node can refer to one further down the
  // file and NodeRefValue or LinkRefValue will find it.
  if (nodes) CreateNodes(*nodes, "/nodes");
  if (links) CreateLinks(*links, "/links");
  // TableRef looks up tableByName_ and tableCount_, so whatever refers to a table has to be read
  // after this.
  if (auto it = doc.find("hydrologicStateTables"); it != doc.end()) ReadTables(*it, "/hydrologicStateTables");
  // At least 1, even without tables, so this count can exceed HydStateTables.size().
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
      // The name leads to one object, and its recorded pointer tells which entry defined it. A
      // second entry of that name has another pointer and is skipped, so it cannot overwrite the
      // first one's fields.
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
      // The same test as for nodes: a repeated name must not fill the link that another entry
      // defined.
      if (found == links_.end() || linkPointer_[found->first] != p) continue;
      ReadLink(o, p, *found->second);
    }
  }
  // Has to follow the node pass, because ReadGroups compares the starting volumes of mothers and
  // children.
  if (auto it = doc.find("reservoirGroups"); it != doc.end()) ReadGroups(*it, "/reservoirGroups");
  // Reads the files that the series above have queued in csvRequests_, so no section with series
  // may come after it.
  LoadCsvSeries();
  // Lists each path once, in order of first use, even if two series share a file. This happens
  // before the error check, so a failed read reports its input files too.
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
    // Only ownership moves; the Model keeps its address, so the pointer that reports was given
    // stays good until Read returns.
    result.model = std::move(model_);
  }
  result.errors = std::move(errors_);
  return result;
}

}  // namespace ModelReading

namespace ModelFileFields {

namespace {
template <class H>
std::vector<std::string> KeysOf(const H& handlers) {
  std::vector<std::string> keys;
  for (const auto& [k, _] : handlers) keys.push_back(k);
  // Dispatch accepts "$comment" itself, without a handler, so it has to be added to the handlers'
  // keys.
  keys.push_back("$comment");
  return keys;
}
}  // namespace

std::vector<std::string> NodeKeys() { return KeysOf(ModelReading::Reader::NodeHandlers()); }
std::vector<std::string> LinkKeys() { return KeysOf(ModelReading::Reader::LinkHandlers()); }
std::vector<std::string> SettingsKeys() { return KeysOf(ModelReading::Reader::SettingsHandlers()); }
std::vector<std::string> TimeKeys() { return KeysOf(ModelReading::Reader::TimeHandlers()); }
std::vector<std::string> OutputKeys() { return KeysOf(ModelReading::Reader::OutputHandlers()); }

}  // namespace ModelFileFields

ModelFileResult LoadModelString(const std::string& text, const std::string& fileName, const std::string& baseDir,
                                const ModelLoadOptions& options) {
  // Each call gets a new Reader, because errors, names and queued series pile up in its members
  // during a Read.
  ModelReading::Reader r(fileName, baseDir, options);
  return r.Read(text);
}

ModelFileResult LoadModelFile(const std::string& path, const ModelLoadOptions& options) {
  std::string text;
  // An empty string from ReadWholeFile means success. A failure has neither line nor pointer, so
  // it prints as the path and the reason.
  if (std::string why = ReadWholeFile(path, text); !why.empty()) {
    ModelFileResult r;
    r.errors.push_back(ModelFileError{path, "", std::move(why), 0, 0});
    return r;
  }
  // "models/a.json" gives the base "models", and a bare "a.json" gives an empty one.
  const std::filesystem::path base = std::filesystem::path(path).parent_path();
  return LoadModelString(text, path, base.string(), options);
}

}  // namespace Kwe::Fluvix::FluvixModel
