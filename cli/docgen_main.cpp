// fluvix-docgen: writes the model file's field reference (docs/model-fields.md) and the
// descriptions, defaults and limits of docs/model.schema.json from the field table, or checks
// that the committed files are what it would write.

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <tuple>

#include "libfluvix/modelfile/model_file_docs.h"

namespace {

namespace D = Kwe::Fluvix::FluvixModel::ModelFileDocs;

// Binary mode keeps line endings as they are, so the later comparison is byte for byte. On failure
// text is left unchanged.
bool Read(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

// Flushing before the state is tested makes a failed write of buffered data show in the result; a
// file that did not open also gives false.
bool Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  // A wrong argument count leaves mode empty, which fails the next test, so argv[2] is read only
  // when it exists.
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "write" && mode != "check") {
    std::cerr << "usage: fluvix-docgen write|check DOCS_DIR\n";
    return 2;
  }
  const std::string dir = argv[2];
  const std::string schemaPath = dir + "/model.schema.json";
  const std::string pagePath = dir + "/model-fields.md";
  std::string schema;
  // The schema must already exist because its text is the input to UpdateSchema; the page may be
  // missing.
  if (!Read(schemaPath, schema)) {
    std::cerr << "fluvix-docgen: cannot read " << schemaPath << "\n";
    return 1;
  }
  std::string newSchema, newPage;
  try {
    newSchema = D::UpdateSchema(schema);
    // Built from the new schema text, not the one on disk, so both results agree after a single
    // run. Nothing is written until both have succeeded.
    newPage = D::RenderReference(newSchema);
  } catch (const std::exception& e) {
    std::cerr << "fluvix-docgen: " << e.what() << "\n";
    return 1;
  }
  std::string page;
  const bool havePage = Read(pagePath, page);
  if (mode == "check") {
    int stale = 0;
    for (const auto& [path, now, want] : {std::tuple{schemaPath, schema, newSchema}, std::tuple{pagePath, page, newPage}}) {
      // A missing page leaves page empty, so havePage is tested too, and absence counts as stale
      // whatever the wanted text.
      if (now == want && (havePage || path != pagePath)) continue;
      std::cerr << path << " is not what the field table gives; regenerate it with: cmake --build BUILD_DIR --target model-docs\n";
      ++stale;
    }
    return stale ? 1 : 0;
  }
  for (const auto& [path, now, want] : {std::tuple{schemaPath, schema, newSchema}, std::tuple{pagePath, page, newPage}}) {
    // Files that already match are not rewritten.
    if (now == want && (havePage || path != pagePath)) continue;
    if (!Write(path, want)) {
      std::cerr << "fluvix-docgen: cannot write " << path << "\n";
      return 1;
    }
    std::cout << "wrote " << path << "\n";
  }
  return 0;
}
