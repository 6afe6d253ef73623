/*
 * Cuts text at separator characters, optionally trimming pieces and dropping empty ones, and
 * formats into fixed buffers through vsnprintf.
 */
#include "base/string_util.h"

#include <cstdarg>
#include <cstdio>

namespace base {
namespace {
constexpr std::string_view kWhitespace = " \t\n\v\f\r";

std::string_view Trim(std::string_view piece) {
  size_t first = piece.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos)
    return {};
  size_t last = piece.find_last_not_of(kWhitespace);
  return piece.substr(first, last - first + 1);
}
}  // namespace

std::vector<std::string> SplitString(std::string_view input, std::string_view separators,
                                     WhitespaceHandling whitespace,
                                     SplitResult result_type) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    size_t end = input.find_first_of(separators, start);
    std::string_view piece = input.substr(
        start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Trimming comes before the empty test, so a piece of blanks is dropped under
    // SPLIT_WANT_NONEMPTY and becomes an empty string under SPLIT_WANT_ALL.
    if (whitespace == TRIM_WHITESPACE)
      piece = Trim(piece);
    if (result_type == SPLIT_WANT_ALL || !piece.empty())
      pieces.emplace_back(piece);
    if (end == std::string_view::npos)
      break;
    // After a trailing separator start equals the input's length, which substr accepts, giving a
    // last empty piece: "a,,b," split at commas with SPLIT_WANT_ALL yields a, empty, b, empty.
    start = end + 1;
  }
  return pieces;
}

int snprintf(char* buffer, size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int result = std::vsnprintf(buffer, size, format, arguments);
  va_end(arguments);
  return result;
}

}  // namespace base
