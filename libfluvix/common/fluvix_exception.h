#pragma once
// The one exception type of both libraries: an unrecoverable failure carrying the system's text.

#include <stdexcept>
#include <string>

namespace Kwe::Fluvix::FluvixModel {

class FluvixException : public std::runtime_error {
 public:
  // message is the system's text, shown as it is.
  explicit FluvixException(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace Kwe::Fluvix::FluvixModel
