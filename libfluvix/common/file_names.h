#pragma once
// The names of the files an object of the network has (scratch files, partial-flow files): shared
// by the scratch import, which reads them, and the engine, which writes partial flows.

#include <string>

namespace Kwe::Fluvix::FluvixModel {

// The name an object's files have: the name itself, or, when it holds a path separator (it would
// name a file outside the scratch directory) or a character no file name has, the name with each
// of them replaced by '_'.
std::string ScratchFileStem(const std::string& objectName);
// What a node's files are called before their extension: its safe name without the extension of
// its own ("Lake.2" has the files Lake.*, "North/Fork" North_Fork.*, "a.b/c" a.b_c.*). A link's
// files append their extension to ScratchFileStem.
std::string ScratchNodeFileStem(const std::string& nodeName);

}  // namespace Kwe::Fluvix::FluvixModel
