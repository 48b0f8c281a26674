#include "libfluvix/common/file_names.h"

namespace Kwe::Fluvix::FluvixModel {

std::string ScratchFileStem(const std::string& objectName) {
  std::string s = objectName;
  for (char& ch : s)
    if (ch == '/' || ch == '\\' || ch == '\0') ch = '_';
  return s;
}

std::string ScratchNodeFileStem(const std::string& nodeName) {
  // The extension is what follows the last dot of the name's last part: "a.b/c" has none.
  const std::size_t part = nodeName.find_last_of("/\\");
  const std::size_t dot = nodeName.find_last_of('.');
  const bool extension = dot != std::string::npos && (part == std::string::npos || dot > part);
  return ScratchFileStem(extension ? nodeName.substr(0, dot) : nodeName);
}

}  // namespace Kwe::Fluvix::FluvixModel
