#pragma once
// Shared test helpers: a model whose reports are captured, and small builders.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel::Testing {

// Owns a model that is the process's reference model, and captures every report raised on it.
class CapturedModel {
 public:
  CapturedModel() {
    model.OnFluvixError.Add([this](const std::string& s) { errors.push_back(s); });
    model.OnMessage.Add([this](const std::string& s) { messages.push_back(s); });
  }
  Model model;
  std::vector<std::string> errors;
  std::vector<std::string> messages;

  Node* AddNode(const std::string& name, NodeTypes type) {
    Node* n = model.AddNewNode(true);
    n->name = name;
    n->SetNodeType(type);
    return n;
  }
  Link* AddLink(const std::string& name, Node* from, Node* to) {
    Link* l = model.AddRealLink(from, to);
    l->name = name;
    return l;
  }
  // Node numbers in list order (newest first).
  std::vector<int> NodeNumbersInListOrder() const {
    std::vector<int> out;
    for (Node* n = model.firstNode; n; n = n->next) out.push_back(n->number);
    return out;
  }
  std::vector<std::string> LinkNamesInListOrder() const {
    std::vector<std::string> out;
    for (Link* l = model.firstLink; l; l = l->next) out.push_back(l->name);
    return out;
  }
};

}  // namespace Kwe::Fluvix::FluvixModel::Testing
