// An error raised to the caller with a number, source and description of its
// own (the callers of this system never read them; they are kept so that logs
// and messages tell one error from another).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace korvell::shared {

class RaisedError : public std::runtime_error {
 public:
  RaisedError(std::int32_t number, std::string source, const std::string& description)
      : std::runtime_error(description), number_(number), source_(std::move(source)) {}
  std::int32_t number() const { return number_; }
  const std::string& source() const { return source_; }
  std::string description() const { return what(); }

 private:
  std::int32_t number_;
  std::string source_;
};

// The number of an arithmetic overflow.
inline constexpr std::int32_t kErrOverflow = 6;
// The number of an invalid argument ("Invalid procedure call or argument").
inline constexpr std::int32_t kErrInvalidArgument = 5;

}  // namespace korvell::shared
