#ifndef TESTS_FUZZ_FUZZ_PROPERTIES_H_
#define TESTS_FUZZ_FUZZ_PROPERTIES_H_

#include <string>

// The properties that the fuzzers check on every input and that the seed
// replay checks on the committed corpus. Each returns an empty string when
// the properties hold, and otherwise says which one failed.
namespace ykbus_fuzz {

// Parse never crashes; a text it accepts serialises (unless Serialize
// refuses a header value with a NUL byte or a header over 2,047 bytes) to a
// text that parses back to the same nine fields, recv_ts left alone.
std::string CheckWireFormat(const std::string& raw);

// ParseChatMsgItem never throws; true only with a non-empty uuid; it never
// writes spare_str or spare_flag; the same text gives the same item again.
std::string CheckChatMsgItem(const std::string& json);

}  // namespace ykbus_fuzz

#endif  // TESTS_FUZZ_FUZZ_PROPERTIES_H_
