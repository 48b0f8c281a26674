#pragma once
// Message texts of the model file, kept in one place so that they stay consistent.

#include <string>

#include "libfluvix/modelfile/object_names.h"

namespace Kwe::Fluvix::FluvixModel::ModelFileMessages {

// Control characters are shown escaped: a message stays one line whatever the file held.
inline std::string Quoted(const std::string& s) { return "'" + VisibleText(s) + "'"; }

// The texts of the reader's errors, each from the parts it names.
inline std::string UnknownField(const std::string& key, const std::string& suggestion) {
  return "unknown field " + Quoted(key) + (suggestion.empty() ? "" : " (did you mean " + Quoted(suggestion) + "?)");
}
// Between these the loss the iteration imposes from the last solve, c / (1 - c) times its flow,
// can exceed the link's capacity.
inline constexpr const char* kLossCoefficientRange =
    "0 to 0.5 for a channel loss, or 1 to 1000000 for a routing link: from 0.5 to 1 the loss each "
    "iteration imposes, c / (1 - c) times the flow of the last solve, can exceed the link's capacity, "
    "so its losses would not settle and its capacity would not hold";
inline std::string RoutingLinkLags(const std::string& why) { return "routing link (loss_coef 1 or more): " + why; }
inline std::string DuplicateKey(const std::string& key) { return "field " + Quoted(key) + " is given twice"; }
inline std::string MissingField(const std::string& key) { return "missing required field " + Quoted(key); }
inline std::string WrongType(const std::string& expected, const std::string& got) {
  return "expected " + expected + ", got " + got;
}
inline std::string OutOfRange(const std::string& value, const std::string& range) {
  return "value " + value + " is out of range (" + range + ")";
}
inline std::string UnknownMember(const std::string& value, const std::string& members) {
  return "unknown value " + Quoted(value) + " (one of " + members + ")";
}
inline std::string DuplicateName(const std::string& kind, const std::string& name, const std::string& first) {
  return "duplicate " + kind + " name " + Quoted(name) + " (first used at " + first + ")";
}
inline std::string UnknownName(const std::string& kind, const std::string& name, const std::string& suggestion = "") {
  return "unknown " + kind + " " + Quoted(name) + (suggestion.empty() ? "" : " (did you mean " + Quoted(suggestion) + "?)");
}
// A decimal where a volume or flow is expected. Quantities are whole model units, or whole
// hundredths of a unit with settings.accuracy = 1; example is the value in hundredths ("" if none).
inline std::string NotWholeQuantity(const std::string& got, bool hundredths, const std::string& example) {
  if (hundredths)
    return "expected an integer, got " + got +
           ": with settings.accuracy = 1 volumes and flows are written in hundredths of a unit, as whole numbers "
           "(12.5 units is written 1250)";
  return "expected an integer, got " + got +
         ": volumes and flows are whole units; for hundredths set settings.accuracy = 1 and write every volume and "
         "flow in hundredths" +
         (example.empty() ? std::string() : " (" + example + ")");
}
inline std::string WrongKind(const std::string& name, const std::string& isA, const std::string& expected) {
  return Quoted(name) + " is " + isA + "; " + expected + " is expected here";
}
inline std::string TooMany(std::size_t got, std::size_t max) {
  return std::to_string(got) + " entries, at most " + std::to_string(max) + " allowed";
}
inline std::string DatesOutOfOrder(const std::string& what, const std::string& d, const std::string& prev) {
  return what + " " + d + " is not after the previous " + prev;
}
inline std::string FirstRowNotDataStart(const std::string& first, const std::string& start) {
  return "the first row is dated " + first + "; a series must start on the data start date " + start;
}
inline constexpr const char* kCapacityTwice =
    "give either maxConstant (a constant capacity) or maxVariable (a capacity series), not both";
inline constexpr const char* kEmptyName = "a name must not be empty";
inline constexpr const char* kNotAnObject = "the document must be a JSON object";
inline constexpr const char* kTooDeep = "the document is nested too deeply";

}  // namespace Kwe::Fluvix::FluvixModel::ModelFileMessages
