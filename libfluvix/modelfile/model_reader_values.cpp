// Value access shared by the reader's sections: pointers, descriptions of values, ranges and
// the closeness of names.

#include "libfluvix/modelfile/model_reader_internal.h"

namespace Kwe::Fluvix::FluvixModel::ModelReading {

// Small helpers that the section readers use to say where an error is and what was wrong. Child
// extends a JSON pointer by a member name, escaped by EscapeToken, or by an array index. Describe,
// FormatNumber and RangeText put values and limits into words, and EditDistance measures how close
// two names are. None of them keeps state between calls.
std::string EscapeToken(std::string_view key) {
  std::string out;
  for (char c : key) {
    // One pass over the input keeps the two escapes apart: "a/b~c" becomes "a~1b~0c", and the "~"
    // just written for "/" is not escaped again.
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}
std::string Child(const std::string& p, std::string_view key) { return p + "/" + EscapeToken(key); }
std::string Child(const std::string& p, std::size_t i) { return p + "/" + std::to_string(i); }

std::string Describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return v.get<bool>() ? "true" : "false";
    case json::value_t::string: {
      std::string s = v.get_ref<const std::string&>();
      // A string of 41 bytes or more is cut to 37 plus three dots, 40 in all.
      if (s.size() > 40) s = s.substr(0, 37) + "...";
      return "the string \"" + s + "\"";
    }
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "the number " + v.dump();
    case json::value_t::object: return "an object";
    case json::value_t::array: return "an array";
    default: return "a value of another kind";
  }
}

std::string FormatNumber(double v) {
  std::ostringstream o;
  // Ten significant digits show the largest 32-bit integer, 2147483647, in full.
  o.precision(10);
  o << v;
  return o.str();
}

std::string RangeText(double lo, double hi) {
  if (std::isinf(lo) && std::isinf(hi)) return "any";
  if (std::isinf(hi)) return "at least " + FormatNumber(lo);
  if (std::isinf(lo)) return "at most " + FormatNumber(hi);
  return FormatNumber(lo) + " to " + FormatNumber(hi);
}

// Edits (insertions, deletions, substitutions, swaps of neighbours) between two names, ignoring case.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  auto same = [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  };
  // Three rows stand in for the full matrix: cur is being filled, prev is the row above it, and
  // before is the one above that, needed only for swaps. "modlue" and "module" are thus one edit
  // apart, not two.
  std::vector<std::size_t> before(b.size() + 1), prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
      if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1])) cur[j] = std::min(cur[j], before[j - 2] + 1);
    }
    // After both swaps prev holds the finished row and cur an old one to overwrite, which is why
    // the result is read from prev. An empty a gives the length of b.
    std::swap(before, prev);
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

// Volumes and flows, the quantities that settings.accuracy scales.
bool IsQuantity(const F::Range& r) {
  // The kind of quantity is recognized by the text in why, so ranges sharing that text count as
  // the same kind.
  return std::string_view(r.why) == F::kVolume.why || std::string_view(r.why) == F::kSignedVolume.why;
}

// The value in hundredths when that is a whole number, as an example for the message.
std::string InHundredths(double v) {
  const double h = v * 100.0;
  // The tolerance absorbs binary rounding: 0.29 * 100 falls just short of 29 and still counts as
  // 29, while 0.125 gives 12.5 and no example. The 1e15 limit keeps the rounded value well inside
  // long long.
  if (!std::isfinite(h) || std::fabs(h) > 1e15 || std::fabs(h - std::round(h)) > 1e-6 * std::max(1.0, std::fabs(h)))
    return "";
  return FormatNumber(v) + " becomes " + std::to_string(static_cast<long long>(std::llround(h)));
}

const char* NodeTypeName(NodeTypes t) {
  switch (t) {
    case NodeTypes::Reservoir: return "Reservoir";
    case NodeTypes::NonStorage: return "NonStorage";
    case NodeTypes::Demand: return "Demand";
    case NodeTypes::Sink: return "Sink";
    default: return "Undefined";
  }
}

}  // namespace Kwe::Fluvix::FluvixModel::ModelReading
