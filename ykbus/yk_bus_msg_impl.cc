/*
 * Turns a bus record into wire text and back, with one field table driving the checks of Serialize
 * and the reading order of Parse. Serialize formats the header in a stack buffer and appends the
 * body; Parse cuts the fields off the front and keeps the remainder as content. Failure shows as
 * an empty string from Serialize and as false from Parse.
 */
#include "ykbus/yk_bus_msg_impl.h"

#include <cstdint>
#include <string_view>

#include "base/string_util.h"
#include "base/time.h"
#include "common/log_levels.h"
#include "common/log_stream.h"
#include "ykbus/yk_bus_msg.h"

namespace zorvane::ykbus_msg {
namespace {

constexpr size_t kHeaderBufferSize = 2048;
constexpr int64_t kParseWarnMs = 30;
constexpr std::string_view kLineEnd = "\r\n";

bool IsHeaderSafe(const std::string& value) {
  return value.find('\0') == std::string::npos &&
         value.find(kLineEnd) == std::string::npos;
}

struct HeaderLine {
  std::string YKBusMsg::*field;
  const char* missing_text;
};

// The order must match the arguments of the format in Serialize: values travel without names, so a
// swapped entry would land in the wrong field.
constexpr HeaderLine kHeaderLines[] = {
    {&YKBusMsg::msg_type, "can not find msg seperator for msg type,raw_msg is "},
    {&YKBusMsg::sys_msg_type, "can not find msg seperator for sysmsg type"},
    {&YKBusMsg::msg_id, "can not find msg seperator for msg id"},
    {&YKBusMsg::from, "can not find msg seperator for from"},
    {&YKBusMsg::to, "can not find msg seperator for to "},
    {&YKBusMsg::send_ts, "can not find msg seperator for send ts"},
    {&YKBusMsg::deliver_ts, "can not find msg seperator for deliver ts"},
    {&YKBusMsg::content_len, "can not find msg seperator for content len"},
};

}  // namespace

std::string YKBusMsgImpl::Serialize(const YKBusMsg& msg) {
  for (const HeaderLine& line : kHeaderLines) {
    // Content is not checked, since it is appended by length and may hold these bytes.
    if (!IsHeaderSafe(msg.*line.field)) {
      YKLOG(kLogError) << "serialize msg failed";
      return std::string();
    }
  }
  char header[kHeaderBufferSize];
  int length = base::snprintf(
      header, sizeof(header), "%s\r\n%s\r\n%s\r\n%s\r\n%s\r\n%s\r\n%s\r\n%s\r\n\r\n",
      msg.msg_type.c_str(), msg.sys_msg_type.c_str(), msg.msg_id.c_str(),
      msg.from.c_str(), msg.to.c_str(), msg.send_ts.c_str(), msg.deliver_ts.c_str(),
      msg.content_len.c_str());
  // snprintf returns the length it needed, so 2048 already means a cut header: the terminating NUL
  // takes one byte.
  if (length < 0 || static_cast<size_t>(length) >= sizeof(header)) {
    YKLOG(kLogError) << "serialize msg failed";
    return std::string();
  }
  std::string text;
  text.reserve(static_cast<size_t>(length) + msg.content.size());
  text.append(header, static_cast<size_t>(length));
  text.append(msg.content);
  return text;
}

// On false, out may already hold the fields read before the failure.
bool YKBusMsgImpl::Parse(const std::string& raw, YKBusMsg* out) {
  if (!out) {
    YKLOG(kLogError) << "msg is nullptr";
    return false;
  }
  const int64_t start_ms = base::Time::NowFromSystemTime().ToJavaTime();
  std::string_view rest(raw);
  for (const HeaderLine& line : kHeaderLines) {
    size_t end = rest.find(kLineEnd);
    if (end == std::string_view::npos) {
      if (line.field == &YKBusMsg::msg_type)
        YKLOG(kLogError) << line.missing_text << raw;
      else
        YKLOG(kLogError) << line.missing_text;
      return false;
    }
    (out->*line.field).assign(rest.substr(0, end));
    // With "a\r\nb\r\n", end is 1, the field gets "a" and three bytes go, leaving "b\r\n". An
    // empty line gives an empty field.
    rest.remove_prefix(end + kLineEnd.size());
  }
  // The blank line's two bytes are dropped unread.
  if (rest.size() < kLineEnd.size())
    return false;
  rest.remove_prefix(kLineEnd.size());
  out->content.assign(rest);
  last_msg_ = *out;
  last_raw_ = raw;
  const int64_t elapsed_ms = base::Time::NowFromSystemTime().ToJavaTime() - start_ms;
  if (elapsed_ms > kParseWarnMs)
    YKLOG(kLogWarn) << "parse msg too long !! " << elapsed_ms;
  return true;
}

}  // namespace zorvane::ykbus_msg
