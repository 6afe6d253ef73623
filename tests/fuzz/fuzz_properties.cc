/*
 * Provides two property checks for fuzzing, each returning an empty string when its property holds
 * and otherwise a sentence saying what broke. CheckWireFormat parses a text, serialises the record
 * and parses the result, requiring the nine wire fields to survive; input that the first Parse
 * refuses counts as a pass. CheckChatMsgItem parses one JSON text into two separate items and
 * requires the same outcome, reporting exceptions instead of letting them through.
 */
#include "tests/fuzz/fuzz_properties.h"

#include <exception>
#include <tuple>

#include "database/chat_msg_item_reader.h"
#include "ykbus/yk_bus_msg.h"
#include "ykbus/yk_bus_msg_impl.h"

namespace ykbus_fuzz {
namespace {

using zorvane::ykbus_msg::YKBusMsg;
using zorvane::ykbus_msg::YKBusMsgImpl;

// Once the header, counting line ends and the blank line, exceeds this size, an empty result from
// Serialize is accepted. Up to it, only a NUL byte in a header value excuses one.
constexpr size_t kHeaderLimit = 2047;

std::string YKBusMsg::*const kHeaderFields[] = {
    &YKBusMsg::msg_type, &YKBusMsg::sys_msg_type, &YKBusMsg::msg_id,
    &YKBusMsg::from,     &YKBusMsg::to,           &YKBusMsg::send_ts,
    &YKBusMsg::deliver_ts, &YKBusMsg::content_len,
};

// The tuple holds references, so the record must outlive it. recv_ts is left out because it is
// checked on its own.
auto NineFields(const YKBusMsg& m) {
  return std::tie(m.msg_type, m.sys_msg_type, m.msg_id, m.from, m.to, m.send_ts,
                  m.deliver_ts, m.content_len, m.content);
}

// Everything ParseChatMsgItem writes, for comparing two parses of one text.
auto ItemFields(const ChatMsgItem& i) {
  return std::tie(i.uuid, i.mid, i.reference_uuid, i.reply_mid, i.session_tag,
                  i.session_app, i.session_type, i.sender, i.sender_app, i.send_status,
                  i.msg_mode, i.msg_type, i.timestamp, i.read_flag, i.raw_msg_body,
                  i.content, i.url, i.localPath, i.file_status, i.ext_int_1, i.ext_int_2,
                  i.ext_int_3, i.ext_str_1, i.ext_str_2, i.ext_str_3, i.ext_str_4,
                  i.ext_str_5, i.state, i.need_receive_ack);
}

}  // namespace

std::string CheckWireFormat(const std::string& raw) {
  YKBusMsgImpl handler;
  YKBusMsg first;
  first.recv_ts = "kept";
  if (!handler.Parse(raw, &first))
    return "";
  if (first.recv_ts != "kept")
    return "Parse wrote recv_ts";
  size_t header = 2;  // the blank line
  bool has_nul = false;
  for (auto field : kHeaderFields) {
    const std::string& value = first.*field;
    if (value.find("\r\n") != std::string::npos)
      return "a parsed header value holds CR LF";
    has_nul = has_nul || value.find('\0') != std::string::npos;
    // Each value is followed by CR LF, so eight values of 40 bytes in total give 2 + 40 + 16 = 58.
    header += value.size() + 2;
  }
  // The size test comes first so that the subtraction cannot wrap.
  if (raw.size() < first.content.size() ||
      raw.compare(raw.size() - first.content.size(), std::string::npos, first.content) != 0)
    return "the body is not the end of the text";

  const std::string text = handler.Serialize(first);
  if (text.empty()) {
    if (has_nul || header > kHeaderLimit)
      return "";
    return "Serialize refused a record it can write";
  }
  if (has_nul)
    return "Serialize wrote a header value with a NUL byte";
  if (text.size() != header + first.content.size())
    return "the serialised text has the wrong length";
  YKBusMsg second;
  second.recv_ts = "other";
  if (!handler.Parse(text, &second))
    return "the serialised text does not parse";
  if (NineFields(second) != NineFields(first))
    return "the round trip changed a field";
  if (second.recv_ts != "other")
    return "the second Parse wrote recv_ts";
  return "";
}

std::string CheckChatMsgItem(const std::string& json) {
  ChatMsgItem first, second;
  bool first_ok = false, second_ok = false;
  try {
    first_ok = ParseChatMsgItem(json, &first);
    second_ok = ParseChatMsgItem(json, &second);
  } catch (const std::exception& e) {
    return std::string("Parse threw: ") + e.what();
  } catch (...) {
    return "Parse threw";
  }
  if (first_ok && first.uuid.empty())
    return "Parse returned true with an empty uuid";
  if (!first.spare_str.empty() || first.spare_flag)
    return "Parse wrote a spare field";
  // Compared after a refusal too, since the fields written before the refused key must also come
  // out the same.
  if (first_ok != second_ok || ItemFields(first) != ItemFields(second))
    return "the same text gave another item";
  return "";
}

}  // namespace ykbus_fuzz
