#pragma once
// Collects the engine's diagnostic lines (the reference model's OnDebug) while it lives; a model
// of its own receives them when no model lives.

#include <cstdint>
#include <memory>
#include <string>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel::Testing {

class DebugLines {
 public:
  DebugLines() {
    if (!Model::RefModel()) owned_ = std::make_unique<Model>();
    ref_ = Model::RefModel();
    handle_ = ref_->OnDebug.Add([this](const std::string& s) { text_ += s + '\n'; });
  }
  ~DebugLines() { ref_->OnDebug.Remove(handle_); }
  DebugLines(const DebugLines&) = delete;
  DebugLines& operator=(const DebugLines&) = delete;

  // Every line so far, each ended by a newline.
  const std::string& Text() const { return text_; }

 private:
  std::unique_ptr<Model> owned_;
  Model* ref_ = nullptr;
  std::uint64_t handle_ = 0;
  std::string text_;
};

}  // namespace Kwe::Fluvix::FluvixModel::Testing
