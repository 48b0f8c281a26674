// libFuzzer target: the model-file reader. It must never throw or crash; it either lists errors
// and hands on no model, or hands on a model that the writer saves and the reader loads back
// unchanged. CSV series are found under the examples folder; inputs naming a path that could
// leave it are skipped, so that no input reaches a device or a file outside.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "libfluvix/modelfile/model_file.h"
#include "libfluvix/output/output_control_info.h"
#include "tests/modelfile/model_equality.h"

namespace fm = Kwe::Fluvix::FluvixModel;

namespace {

const std::string kExamples = std::string(FLUVIX_SOURCE_DIR) + "/examples";

[[noreturn]] void Finding(const std::string& what) {
  std::fprintf(stderr, "fuzz_model_file: %s\n", what.c_str());
  std::abort();
}

bool MayLeaveTheFolder(const nlohmann::json& j) {
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    return s.find("..") != std::string::npos || (!s.empty() && (s.front() == '/' || s.front() == '~'));
  }
  if (j.is_object()) {
    for (const auto& [key, value] : j.items())
      if (MayLeaveTheFolder(key) || MayLeaveTheFolder(value)) return true;
  }
  if (j.is_array()) {
    for (const auto& value : j)
      if (MayLeaveTheFolder(value)) return true;
  }
  return false;
}

std::string FirstError(const fm::ModelFileResult& r) { return r.errors.empty() ? "" : r.errors.front().ToString(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_discarded() && MayLeaveTheFolder(j)) return -1;  // not added to the corpus
  }
  fm::ModelFileResult r;
  try {
    r = fm::LoadModelString(text, "fuzz.json", kExamples);
  } catch (const std::exception& e) {
    Finding(std::string("the reader threw: ") + e.what());
  }
  if (!r.errors.empty()) {
    if (r.model) Finding("a model was handed on with errors");
    for (const auto& e : r.errors)
      if (e.message.empty()) Finding("an error without a message");
  } else {
    if (!r.model) Finding("no model and no error");
    const fm::ModelWriteResult saved = fm::SaveModelString(*r.model);
    if (!saved.ok()) Finding("a loaded model cannot be saved: " + saved.errors.front().ToString());
    const fm::ModelFileResult again = fm::LoadModelString(saved.text, "again.json", kExamples);
    if (!again.ok()) Finding("a saved model does not load: " + FirstError(again) + "\n" + saved.text);
    const auto diffs = fm::Testing::ModelDifferences(*r.model, *again.model);
    if (!diffs.empty()) Finding("saving and loading changed " + diffs.front());
  }
  return 0;
}
