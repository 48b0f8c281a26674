#pragma once
// The engine's diagnostic lines (progress dates, convergence traces near the iteration limit, the
// solver's infeasibility report) go to the host through the reference model's OnDebug event, one
// raise a line, never to the process's standard output: runs on other threads have their own.

#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>

namespace Kwe::Fluvix::FluvixModel {

// Collects what is written into it and raises it, line by line, when it goes:
//   DebugLine() << "link " << n << '\n';
class DebugLine {
 public:
  DebugLine();
  ~DebugLine();
  DebugLine(const DebugLine&) = delete;
  DebugLine& operator=(const DebugLine&) = delete;

  template <class T>
  DebugLine& operator<<(const T& v) {
    text_ << v;
    return *this;
  }

 private:
  std::ostringstream text_;
};

// A stream for code that writes to a std::ostream: every complete line written is raised as
// DebugLine does; what is left without its newline is raised when the stream goes.
class DebugStream : public std::ostream {
 public:
  DebugStream();
  ~DebugStream() override;
  DebugStream(const DebugStream&) = delete;
  DebugStream& operator=(const DebugStream&) = delete;

 private:
  class Buffer : public std::streambuf {
   public:
    void Flush();

   protected:
    int_type overflow(int_type c) override;

   private:
    std::string line_;
  };
  Buffer buffer_;
};

// Raises text on the reference model's OnDebug, a line at a time (a final newline ends the last).
void RaiseDebugLines(const std::string& text);

}  // namespace Kwe::Fluvix::FluvixModel
