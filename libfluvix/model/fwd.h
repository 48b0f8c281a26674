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
