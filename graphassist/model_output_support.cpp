#include "graphassist/model_output_support.h"

namespace Kwe::Fluvix::GraphAssist {

std::string ModelOutputSupport::BaseNameString(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  return base;
}

}  // namespace Kwe::Fluvix::GraphAssist
