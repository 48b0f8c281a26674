// A field's default lives in three places: the field table (what the reader assumes and the writer
// leaves out), the record's constructor and Defaults(), and the in-class initialiser. A new record
// must hold every default the table names, or files written from it would read back changed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libfluvix/modelfile/model_file_fields.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

namespace F = ModelFileFields;

template <class R>
std::vector<std::string> ScalarMismatches(const std::vector<F::Scalar<R>>& fields, const R& rec, const std::string& where) {
  std::vector<std::string> out;
  for (const auto& f : fields) {
    const bool same = std::visit(
        [&](auto member) {
          const auto& v = rec.*member;
          using T = std::remove_cvref_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::string>) return v.empty();
          else if constexpr (std::is_same_v<T, bool>) return v == (f.def != 0);
          else return static_cast<double>(v) == f.def;
        },
        f.member);
    if (!same) out.push_back(where + "." + f.name);
  }
  return out;
}

template <class R>
std::vector<std::string> ListMismatches(const std::vector<F::List<R>>& fields, const R& rec, const std::string& where) {
  std::vector<std::string> out;
  for (const auto& f : fields) {
    const bool same = std::visit(
        [&](auto member) {
          const auto& v = rec.*member;
          if (v.size() != f.def.size()) return false;
          for (std::size_t i = 0; i < v.size(); ++i)
            if (static_cast<double>(v[i]) != f.def[i]) return false;
          return true;
        },
        f.member);
    if (!same) out.push_back(where + "." + f.name);
  }
  return out;
}

TEST(ModelFileDefaults, ANewRecordHoldsEveryDefaultOfTheFieldTable) {
  Model model;
  const Mnode node;
  const Mlink link;
  std::vector<std::string> wrong;
  auto add = [&](std::vector<std::string> more) { wrong.insert(wrong.end(), more.begin(), more.end()); };
  add(ScalarMismatches(F::ModelSettings(), model, "settings"));
  add(ScalarMismatches(F::ModelDrawing(), model, "drawing"));
  add(ScalarMismatches(F::ModelGraphics(), model.graphics, "graphics"));
  add(ScalarMismatches(F::NodeScalars(), node, "node"));
  add(ScalarMismatches(F::LinkScalars(), link, "link"));
  add(ListMismatches(F::NodeLists(), node, "node"));
  add(ListMismatches(F::LinkLists(), link, "link"));
  for (const auto& f : F::NodeMonthly())
    for (float v : node.*f.member)
      if (v != f.fill) {
        wrong.push_back(std::string("node.") + f.name);
        break;
      }
  EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);

  // Defaults() puts them back on a model a host has changed.
  for (const auto& f : F::ModelSettings())
    if (std::holds_alternative<std::int32_t Model::*>(f.member) && f.range.hi > f.def)
      model.*std::get<std::int32_t Model::*>(f.member) = static_cast<std::int32_t>(f.def) + 1;
  model.Defaults();
  EXPECT_TRUE(ScalarMismatches(F::ModelSettings(), model, "settings").empty())
      << ::testing::PrintToString(ScalarMismatches(F::ModelSettings(), model, "settings"));
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing
