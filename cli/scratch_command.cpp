#include "cli/scratch_command.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <vector>

#include "cli/model_terms.h"
#include "cli/output_files.h"
#include "libfluvix/import/scratch_import.h"
#include "libfluvix/modelfile/model_file.h"

namespace Kwe::Fluvix::Cli {

namespace fs = std::filesystem;
namespace fm = Kwe::Fluvix::FluvixModel;

namespace {

// The same file, whatever names the two paths give it (the second need not exist yet).
bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // Two existing paths are compared as files on disk, which also sees through links. When one is
  // missing, the resolved paths are compared instead, so "model.json" and "./model.json" still
  // match.
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

// Writes text under a temporary name beside path, then renames it: a reader of path never sees
// half a file, and a failed write leaves what was there.
bool WriteAtomically(const fs::path& path, const std::string& text, std::string& why) {
  // A bare file name has no parent, so the current directory stands in. The temporary file must
  // lie in the target's own directory, because a rename cannot move a file to another file system.
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  // The process number keeps two runs at once from sharing a temporary file: out/full.json in
  // process 4711 is first written as out/.full.json.partial-4711.
  const fs::path tmp = dir / ("." + path.filename().string() + ".partial-" + std::to_string(::getpid()));
  {
    std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
    if (!o) {
      why = "cannot create " + tmp.string();
      return false;
    }
    o << text;
    // Closing writes out what is still buffered, so an error such as a full disk shows in the test
    // that follows. Testing before the close could miss it.
    o.close();
    if (!o) {
      why = "cannot write " + tmp.string();
      std::error_code ec;
      fs::remove(tmp, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    // The message is made before the removal, which reuses ec and would overwrite the reason for
    // the failure.
    why = "cannot rename " + tmp.string() + " to " + path.string() + " (" + ec.message() + ")";
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

void PrintLoadErrors(const fm::ModelFileResult& r, std::ostream& err) {
  for (const auto& e : r.errors) err << e.ToString() << '\n';
}

// Counts the pumping or the infiltration records over all nodes. Records without a location are
// not counted.
int CountLagRecords(const fm::Model& m, bool pump) {
  int n = 0;
  for (const fm::Node* node = m.firstNode; node; node = node->next)
    for (const fm::LagInfo* e = pump ? node->m->pumpLagi : node->m->infLagi; e; e = e->next)
      if (e->location) ++n;
  return n;
}

// A series file gives every position (up to the 36000th for some kinds). In a series that does
// not repeat by year a row equal to the row before it says nothing (each date takes the last row
// on or before it), so the filled file keeps only the rows where the value changes, and the row
// of the last step of the data, so that the series visibly covers the data period.
void DropRepeatedRows(fm::TimeSeries& ts, fm::Date dataEnd) {
  // A series that repeats by year is left as it is, since the reasoning above holds only for dates
  // that run on.
  if (!ts.VariesByYear) return;
  const fm::SeriesTable& t = ts.GetDataTable();
  // Compares the value columns only, not the dates. Floats must be exactly equal, so even a tiny
  // change keeps its row.
  auto same = [&](int a, int b) {
    for (int c = 0; c < t.ValueColumnCount(); ++c)
      if (t.IsFloat() ? t.GetFloat(a, c) != t.GetFloat(b, c) : t.GetInt(a, c) != t.GetInt(b, c)) return false;
    return true;
  };
  // The scan stops at the first row dated at or after the end, so it relies on rows in date order.
  // It stays -1 when no row lies before the end.
  int lastOfData = -1;
  for (int r = 0; r < t.RowCount() && t.GetDate(r) < dataEnd; ++r) lastOfData = r;
  fm::SeriesTable kept(t.IsFloat(), t.ValueColumnCount());
  int last = -1;
  for (int r = 0; r < t.RowCount(); ++r) {
    // With values 5, 5, 7, 7, 7 and lastOfData 3, rows 0 and 2 are kept as changes and row 3 as
    // the last of the data; rows 1 and 4 are dropped.
    if (last >= 0 && same(r, last) && r != lastOfData) continue;
    last = r;
    const int k = kept.AddRow(t.GetDate(r));
    for (int c = 0; c < t.ValueColumnCount(); ++c) {
      if (t.IsFloat()) kept.SetFloat(k, c, t.GetFloat(r, c));
      else kept.SetInt(k, c, t.GetInt(r, c));
    }
  }
  // The table is replaced only when a row was dropped.
  if (kept.RowCount() != t.RowCount()) ts.SetTable(kept);
}

// Finds the node series that a kind of scratch file fills. Other kinds give null, and the import
// then leaves the node's series alone.
fm::TimeSeries* SeriesOfKind(fm::Node& n, int kind) {
  switch (kind) {
    case fm::kScratchInflow: return &n.m->adaInflowsM;
    case fm::kScratchDemand: return &n.m->adaDemandsM;
    case fm::kScratchEvaporation: return &n.m->adaEvaporationsM;
    case fm::kScratchGeneratingHours: return &n.m->adaGeneratingHrsM;
    case fm::kScratchTarget: return &n.m->adaTargetsM;
    case fm::kScratchForecast: return &n.m->adaForcastsM;
    default: return nullptr;
  }
}

}  // namespace

int ImportScratch(const ImportOptions& o, std::ostream& out, std::ostream& err) {
  const fs::path modelPath(o.model), outPath(o.out), dir(o.scratchDir);
  if (o.out.empty()) {
    err << "fluvix: error: give the filled model file with --out FILLED.json\n";
    return kScratchFailed;
  }
  if (const std::string kind = NotARegularFile(outPath); !kind.empty()) {
    err << "fluvix: error: " << RefuseOutputFile(outPath, "--out", {}, "the import") << '\n';
    return kScratchFailed;
  }
  if (SameFile(modelPath, outPath)) {
    err << "fluvix: error: --out " << o.out << " is the input model file; the import never writes over its input\n";
    return kScratchFailed;
  }
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    err << "fluvix: error: " << o.scratchDir << ": " << (fs::exists(dir, ec) ? "not a directory" : "no such directory")
        << '\n';
    return kScratchFailed;
  }

  fm::ModelLoadOptions lo;
  lo.allowOutsidePaths = o.allowOutsidePaths;
  fm::ModelFileResult loaded = fm::LoadModelFile(o.model, lo);
  if (!loaded.ok()) {
    PrintLoadErrors(loaded, err);
    return kScratchBadModel;
  }
  for (const std::string& in : loaded.inputFiles) {
    if (!SameFile(in, outPath)) continue;
    err << "fluvix: error: --out " << o.out << " is " << in << ", which the model reads\n";
    return kScratchFailed;
  }
  fm::Model& model = *loaded.model;

  fm::ScratchImportLog log;
  const std::string base = (dir / "").string();
  {
    // The import's diagnostic lines ("Error: ..., file ... line ...") go to standard output.
    const fm::RunReferenceScope reports(&model);
    const auto lines = model.OnDebug.Add([&](const std::string& s) { out << s << '\n'; });
    fm::ImportADA(&model, base, &log);
    // The directory import reads the pumping lag file; the infiltration one belongs to the same
    // directory, and an exported directory would not come back whole without it.
    fm::ReadInfilScratch(&model, base, &log);
    model.OnDebug.Remove(lines);
  }
  {
    std::vector<std::string> read;
    for (const auto& f : log.filesRead) read.push_back(f.file);
    if (const auto in = SameFileAmong(outPath, read)) {
      err << "fluvix: error: --out " << o.out << " is " << WhichIsRead(outPath, *in, "the import")
          << "; the import never writes over its input\n";
      return kScratchFailed;
    }
  }

  for (const auto& p : log.problems) err << p.ToString() << '\n';
  for (const auto& r : log.renamed)
    err << "fluvix: warning: " << Quoted(r.object) << " holds a path separator; its scratch files are read as "
        << Quoted(r.fileStem) << ".*\n";
  if (log.HasErrors()) {
    int errors = 0;
    for (const auto& p : log.problems) errors += p.error ? 1 : 0;
    err << "fluvix: error: " << errors << (errors == 1 ? " problem" : " problems")
        << " in the scratch files; " << o.out << " is not written\n";
    return kScratchFailed;
  }

  // A lag record from a node's factor file needs the node its flow reaches, from the location
  // file of the same node; the model file cannot hold a record without one.
  int unplaced = 0;
  for (const fm::Node* n = model.firstNode; n; n = n->next)
    for (const bool pump : {true, false})
      for (const fm::LagInfo* e = pump ? n->m->pumpLagi : n->m->infLagi; e; e = e->next) {
        if (e->location) continue;
        ++unplaced;
        const std::string stem = (dir / fm::ScratchNodeFileStem(n->name)).string();
        err << stem << "." << fm::ScratchExtension(pump ? fm::kScratchPumpLags : fm::kScratchInfLags)
            << ": the lag factors of node " << Quoted(n->name) << " arrive nowhere: "
            << stem << "." << fm::ScratchExtension(pump ? fm::kScratchPumpLocation : fm::kScratchInfLocation)
            << " names the node they reach\n";
      }
  if (unplaced > 0) {
    err << "fluvix: error: " << unplaced << (unplaced == 1 ? " lag record has" : " lag records have")
        << " no location; " << o.out << " is not written\n";
    return kScratchFailed;
  }
  for (const auto& f : log.filesRead) {
    if (f.isLink || f.kind < 0) continue;
    if (fm::Node* n = model.FindNode(f.object, true))
      if (fm::TimeSeries* ts = SeriesOfKind(*n, f.kind))
        DropRepeatedRows(*ts, std::max(loaded.dataEndDate, model.TimeStepManager->endingDate));
  }

  const fm::ModelWriteResult saved = fm::SaveModelString(model);
  if (!saved.ok()) {
    for (const auto& e : saved.errors) err << e.ToString() << '\n';
    err << "fluvix: error: the filled model cannot be written as a model file; " << o.out << " is not written\n";
    return kScratchFailed;
  }
  std::string why;
  if (!WriteAtomically(outPath, saved.text, why)) {
    err << "fluvix: error: " << why << '\n';
    return kScratchFailed;
  }

  // Summary: what was read, by object in the order read; what matched nothing.
  std::set<std::string> readNames;
  std::vector<std::string> order;
  std::map<std::string, std::string> kinds;
  for (const auto& f : log.filesRead) {
    readNames.insert(fs::path(f.file).filename().string());
    const std::string who = f.kind < 0 ? "lag file" : (f.isLink ? "link " : "node ") + Quoted(f.object);
    if (!kinds.count(who)) order.push_back(who);
    kinds[who] += " " + (f.kind < 0 ? fs::path(f.file).filename().string() : std::string(fm::ScratchExtension(f.kind)));
  }
  std::vector<std::string> unmatched;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    const std::string name = entry.path().filename().string();
    if (readNames.count(name) || SameFile(entry.path(), modelPath) || SameFile(entry.path(), outPath)) continue;
    bool input = false;
    for (const std::string& in : loaded.inputFiles) input = input || SameFile(entry.path(), in);
    if (!input) unmatched.push_back(name);
  }
  std::sort(unmatched.begin(), unmatched.end());
  std::vector<std::string> idle;
  for (const fm::Node* n = model.firstNode; n; n = n->next)
    if (!kinds.count("node " + Quoted(n->name))) idle.push_back(n->name);

  out << "Read " << log.filesRead.size() << (log.filesRead.size() == 1 ? " file" : " files") << " from "
      << o.scratchDir << ":\n";
  for (const auto& who : order) out << "  " << who << ":" << kinds[who] << '\n';
  out << "Nodes without scratch files: " << idle.size();
  for (std::size_t k = 0; k < idle.size(); ++k) out << (k ? ", " : " (") << Quoted(idle[k]);
  out << (idle.empty() ? "" : ")") << '\n';
  out << "Files that matched no object: " << unmatched.size() << '\n';
  for (const auto& u : unmatched) out << "  " << u << '\n';
  int warnings = 0;
  for (const auto& p : log.problems) warnings += p.error ? 0 : 1;
  if (warnings > 0) out << "Warnings: " << warnings << " (listed above)\n";
  out << "Wrote " << o.out << " (" << model.NodeCount() << " nodes, " << model.LinkCount() << " links)\n";
  return kScratchDone;
}

// A name as a message shows it on one line: tabs, line ends and other control characters escaped.
std::string Shown(const std::string& name) {
  std::string s;
  for (unsigned char c : name) {
    if (c == '\n') s += "\\n";
    else if (c == '\t') s += "\\t";
    else if (c == '\r') s += "\\r";
    else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      s += buf;
    } else s += static_cast<char>(c);
  }
  return "'" + s + "'";
}

// The first node of a lag record whose name a lag file cannot hold: its lines are tab-separated
// fields, one record a line.
const fm::Node* UnwritableLagName(const fm::Model& m) {
  auto bad = [](const std::string& s) { return s.find_first_of("\t\r\n") != std::string::npos; };
  for (const fm::Node* n = m.firstNode; n; n = n->next)
    for (bool pump : {true, false})
      for (const fm::LagInfo* e = pump ? n->m->pumpLagi : n->m->infLagi; e; e = e->next) {
        if (!e->location) continue;
        if (bad(n->name)) return n;
        if (bad(e->location->name)) return e->location;
      }
  return nullptr;
}

int ExportLagFiles(const ExportOptions& o, std::ostream& out, std::ostream& err) {
  fm::ModelLoadOptions lo;
  lo.allowOutsidePaths = o.allowOutsidePaths;
  fm::ModelFileResult loaded = fm::LoadModelFile(o.model, lo);
  if (!loaded.ok()) {
    PrintLoadErrors(loaded, err);
    return kScratchBadModel;
  }
  fm::Model& model = *loaded.model;
  // Found before anything is written, so that a refusal leaves no folder or file behind.
  if (const fm::Node* n = UnwritableLagName(model)) {
    err << "fluvix: error: " << o.model << ":/nodes/" << n->number - 1 << "/name: node " << Shown(n->name)
        << " holds a tab or a line break, which a lag file cannot hold (its fields are tab-separated, one record a "
           "line); rename the node\n";
    return kScratchBadModel;
  }
  const fs::path dir(o.dir);
  std::error_code ec;
  const bool existed = fs::exists(dir, ec);
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir, ec)) {
    err << "fluvix: error: " << o.dir << ": cannot be made a directory\n";
    return kScratchFailed;
  }
  struct LagFile {
    const char* name;
    int type;
    bool pump;
  };
  const LagFile files[] = {{"pform.dat", 0, true}, {"iform.dat", 1, false}};
  std::vector<std::string> inputs = loaded.inputFiles;
  inputs.push_back(o.model);
  for (const auto& f : files)
    if (const std::string kind = NotARegularFile(dir / f.name); !kind.empty()) {
      err << "fluvix: error: " << (dir / f.name).string() << " is " << kind
          << ", not a regular file; export into another folder, or remove it\n";
      return kScratchFailed;
    }
  for (const auto& f : files)
    for (const auto& in : inputs)
      if (SameFile(dir / f.name, in)) {
        err << "fluvix: error: " << (dir / f.name).string() << " is " << in << ", which the model reads\n";
        return kScratchFailed;
      }
  // The library says why a file cannot be written through the model's events.
  std::string reported;
  fm::Model* ref = fm::Model::RefModel();
  auto& errors = (ref ? *ref : model).OnFluvixError;
  struct Unsubscribe {
    decltype(errors)& event;
    std::uint64_t handle;
    ~Unsubscribe() { event.Remove(handle); }
  } unsubscribe{errors, errors.Add([&](const std::string& s) { reported = s; })};
  std::vector<fs::path> written;
  auto fail = [&](const std::string& line) {
    for (const fs::path& p : written) fs::remove(p, ec);
    if (!existed) fs::remove(dir, ec);  // only if empty: what else is there stays
    err << "fluvix: error: " << line << '\n';
    return kScratchFailed;
  };
  // Both files are written under temporary names first: a failure leaves neither.
  for (const auto& f : files) {
    const fs::path tmp = dir / ("." + std::string(f.name) + ".partial-" + std::to_string(::getpid()));
    reported.clear();
    errno = 0;
    const bool ok = fm::WriteGWScratchFile(&model, tmp.string(), f.type);
    const int e = errno;
    if (!ok) {
      fs::remove(tmp, ec);
      return fail("cannot write " + (dir / f.name).string() + ": " +
                  (!reported.empty() ? reported : e ? std::string(std::strerror(e)) : std::string("the write failed")));
    }
    written.push_back(tmp);
  }
  for (std::size_t i = 0; i < written.size(); ++i) {
    const fs::path path = dir / files[i].name;
    fs::rename(written[i], path, ec);
    if (ec) {
      const std::string why = ec.message();
      // The files already renamed are whole; the rest go.
      for (std::size_t j = i; j < written.size(); ++j) fs::remove(written[j], ec);
      err << "fluvix: error: cannot rename " << written[i].string() << " to " << path.string() << " (" << why << ")\n";
      return kScratchFailed;
    }
    written[i] = path;
  }
  for (std::size_t i = 0; i < written.size(); ++i) {
    const int records = CountLagRecords(model, files[i].pump);
    out << "Wrote " << written[i].string() << " (" << records << (files[i].pump ? " pumping" : " infiltration")
        << (records == 1 ? " lag record" : " lag records") << ")\n";
  }
  return kScratchDone;
}

}  // namespace Kwe::Fluvix::Cli
