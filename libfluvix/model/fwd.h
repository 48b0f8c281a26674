#pragma once
// Forward declarations of the network model's classes.

namespace Kwe::Fluvix::FluvixModel {
class Model;
class Node;
class Link;
class LinkList;
class Mnode;
class Mlink;
class LagInfo;
class ResBalance;
class MnInfo;
class MlInfo;
class MrlInfo;
class MinfoStr;
class HydrologicStateTable;
class OutputControlInfo;
}  // namespace Kwe::Fluvix::FluvixModel

// The result store of a run, made by the engine through the output-support library; the model
// only holds it.
namespace Kwe::Fluvix::GraphAssist {
class ModelOutputSupport;
}  // namespace Kwe::Fluvix::GraphAssist
