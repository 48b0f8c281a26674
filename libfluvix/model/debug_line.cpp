/*
 * Turns streamed text into OnDebug raises on whichever model Model::RefModel names at that moment;
 * without one the text is dropped. DebugLine keeps everything until its destructor hands it over,
 * while DebugStream raises at each newline and flushes the rest when destroyed.
 */
#include "libfluvix/model/debug_line.h"

#include <locale>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

void RaiseDebugLines(const std::string& text) {
  Model* ref = Model::RefModel();
  if (!ref) return;
  std::size_t at = 0;
  // The newline is cut off: "a\n\nb" raises "a", "" and "b", while "a\n" raises just "a".
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      ref->FireOnDebug(text.substr(at));
      return;
    }
    ref->FireOnDebug(text.substr(at, end - at));
    at = end + 1;
  }
}

DebugLine::DebugLine() { text_.imbue(std::locale::classic()); }

DebugLine::~DebugLine() { RaiseDebugLines(text_.str()); }

DebugStream::DebugStream() : std::ostream(&buffer_) { imbue(std::locale::classic()); }

DebugStream::~DebugStream() { buffer_.Flush(); }

void DebugStream::Buffer::Flush() {
  if (!line_.empty()) RaiseDebugLines(line_);
  line_.clear();
}

DebugStream::Buffer::int_type DebugStream::Buffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  if (traits_type::to_char_type(c) == '\n') {
    // The newline is put back because empty text raises nothing, so a blank line would be lost.
    RaiseDebugLines(line_ + '\n');
    line_.clear();
  } else {
    line_ += traits_type::to_char_type(c);
  }
  return c;
}

}  // namespace Kwe::Fluvix::FluvixModel
