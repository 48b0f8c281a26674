// libFuzzer target: the scratch-file and lag-file readers. The first byte picks the kind of file
// (the node kinds, the link kinds, then the lag file), the rest is its content. Whatever the file
// holds, the tables keep their sizes, lag records hold as many factors as they count, series stay
// within their positions, and every problem names the file.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "libfluvix/import/scratch_import.h"

namespace fm = Kwe::Fluvix::FluvixModel;

namespace {

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "fuzz_scratch_file: %s\n", what);
  std::abort();
}

// A folder of this process for the file under test, removed when the process ends.
struct WorkDir {
  WorkDir() : dir(std::filesystem::temp_directory_path() / ("fluvix-fuzz-scratch-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir);
  }
  ~WorkDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path dir;
};

const std::string& WorkFile() {
  static const WorkDir work;
  static const std::string path = (work.dir / "Obj").string();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int choice = data[0] % (fm::kScratchNodeKinds + 2);
  fm::Model model;
  model.accuracy = data[0] & 0x80 ? 1 : 0;
  fm::Node* obj = model.AddNewNode(true);
  obj->name = "Obj";
  obj->SetNodeType(fm::NodeTypes::Demand);
  fm::Node* other = model.AddNewNode(true);
  other->name = "Other";
  obj->m->cpoints = {0, 0, 0};
  obj->m->apoints = {0, 0, 0};
  obj->m->epoints = {0, 0, 0};
  fm::Link* link = model.AddRealLink(obj, other);
  link->name = "Obj";

  const std::string& base = WorkFile();
  std::string file;
  fm::ScratchImportLog log;
  if (choice < fm::kScratchNodeKinds) {
    file = base + "." + fm::ScratchExtension(choice);
  } else if (choice == fm::kScratchNodeKinds) {
    file = base + ".max";
  } else {
    file = base + ".dat";
  }
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  if (choice < fm::kScratchNodeKinds) {
    if (!fm::ReadScratchFile(&model, base, obj, choice, &log)) Finding("a node kind of the table was refused");
  } else if (choice == fm::kScratchNodeKinds) {
    for (int k : {fm::kScratchLinkMin, fm::kScratchLinkMax, fm::kScratchLinkCost})
      fm::ReadScratchFileLink(&model, base, link, k, &log);
  } else {
    fm::ReadGWScratch(&model, file, (data[0] & 1) != 0, &log);
  }
  std::filesystem::remove(file);

  const fm::Mnode& m = *obj->m;
  if (m.cpoints.size() != 3 || m.apoints.size() != 3 || m.epoints.size() != 3) Finding("a point table changed size");
  if (m.priority.size() != 1 || m.demr.size() != 1) Finding("a priority table changed size");
  if (m.PartialFlows && m.PartialFlows->size() > 1200) Finding("more than 1200 partial flows");
  for (const fm::TimeSeries* ts : {&m.adaInflowsM, &m.adaDemandsM, &m.adaTargetsM, &m.adaEvaporationsM,
                                   &m.adaGeneratingHrsM, &m.adaForcastsM})
    if (ts->getSize() > fm::kScratchSeriesPositions) Finding("a series past its positions");
  for (const fm::LagInfo* e : {m.pumpLagi, m.infLagi})
    for (; e; e = e->next)
      if (e->lagInfoData.size() != static_cast<std::size_t>(e->numLags)) Finding("a lag record's factors differ from its count");
  for (const auto& p : log.problems) {
    if (p.file != file) Finding("a problem names another file");
    if (p.line < 0 || p.message.empty()) Finding("a problem without a line or a message");
  }
  return 0;
}
