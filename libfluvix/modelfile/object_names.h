#pragma once
// Names of objects (nodes, links, tables, ensemble members) end up as cells of CSV tables, lines
// of lag files, netCDF labels and C strings: a control character in one would cut it short or
// break the line it is written on, so names hold none.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace Kwe::Fluvix::FluvixModel {

struct ControlCharacter {
  std::size_t offset;  // of its first byte
  std::uint32_t code;  // U+0000-U+001F, U+007F or U+0080-U+009F
};

// The first C0 or C1 control character or DEL of a UTF-8 text; C1 characters are read from their
// two-byte UTF-8 form only, so that other bytes are never taken for one.
inline std::optional<ControlCharacter> FindControlCharacter(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b == 0x7f) return ControlCharacter{i, b};
    if (b == 0xc2 && i + 1 < s.size()) {
      const auto c = static_cast<unsigned char>(s[i + 1]);
      if (c >= 0x80 && c <= 0x9f) return ControlCharacter{i, c};
    }
  }
  return std::nullopt;
}

// "U+0000".
inline std::string CodePointText(std::uint32_t code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(code));
  return buf;
}

// The text with each control character written as a JSON escape (\u0000), so that a message
// quoting it stays one readable line.
inline std::string VisibleText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const std::optional<ControlCharacter> c = FindControlCharacter(s.substr(i, 2));
    if (!c || c->offset != 0) {
      out += s[i];
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c->code));
    out += buf;
    if (c->code >= 0x80) ++i;  // the second byte of its UTF-8 form
  }
  return out;
}

// The refusal of a name that holds a control character, or "" for a good name.
inline std::string ControlCharacterInName(std::string_view name) {
  const std::optional<ControlCharacter> c = FindControlCharacter(name);
  if (!c) return "";
  return "the name '" + VisibleText(name) + "' holds the control character " + CodePointText(c->code) +
         ", which no name may hold";
}

}  // namespace Kwe::Fluvix::FluvixModel
