// An option's value that cannot be read: exit code 2, as for the command line's own errors.
#pragma once

#include <stdexcept>

namespace kotessel::cli {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kotessel::cli
