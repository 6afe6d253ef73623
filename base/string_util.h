#ifndef BASE_STRING_UTIL_H_
#define BASE_STRING_UTIL_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// String splitting and bounded formatting. Pure functions; any thread.
namespace base {

enum WhitespaceHandling { KEEP_WHITESPACE, TRIM_WHITESPACE };
enum SplitResult { SPLIT_WANT_ALL, SPLIT_WANT_NONEMPTY };

// Splits at every character of `separators`.
std::vector<std::string> SplitString(std::string_view input, std::string_view separators,
                                     WhitespaceHandling whitespace,
                                     SplitResult result_type);

// Writes at most size - 1 characters and a NUL; returns the length the
// whole text would have, or a negative value on a formatting error.
int snprintf(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace base

#endif  // BASE_STRING_UTIL_H_
