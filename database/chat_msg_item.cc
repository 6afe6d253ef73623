#include "database/chat_msg_item_reader.h"

#include <json/json.h>

#include "common/log_levels.h"
#include "common/log_stream.h"

namespace {

// The member under `key`, or `fallback` when the root has none. Throws
// JsonCpp's logic error when the root is neither an object nor null.
const Json::Value& Member(const Json::Value& root, const char* key,
                          const Json::Value& fallback) {
  const Json::Value* found = root.find(key, key + std::char_traits<char>::length(key));
  return found ? *found : fallback;
}

}  // namespace

bool ParseChatMsgItem(const std::string& json, ChatMsgItem* item) {
  ChatMsgItem& out = *item;
  const Json::Value empty_string("");
  const Json::Value zero(0);
  const Json::Value minus_one(-1);
  const Json::Value no(false);
  try {
    Json::Value root;
// Json::Reader is deprecated upstream, but its default configuration
// (comments, any top-level value) is what the bodies are read with.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::Reader reader;
    const bool parsed = reader.parse(json, root);
#pragma GCC diagnostic pop
    if (!parsed) {
      YKLOG(kLogError) << "parse json failed, msg is: " << json;
      return false;
    }
    out.uuid = Member(root, "uuid", empty_string).asString();
    out.mid = Member(root, "mid", zero).asUInt64();
    out.reference_uuid = Member(root, "reference_uuid", empty_string).asString();
    out.reply_mid = Member(root, "reply_mid", zero).asUInt64();
    out.session_tag = Member(root, "session_tag", empty_string).asString();
    out.session_app = Member(root, "session_app", empty_string).asString();
    out.session_type = Member(root, "session_type", zero).asInt();
    out.sender = Member(root, "sender", empty_string).asString();
    out.sender_app = Member(root, "sender_app", empty_string).asString();
    out.send_status = Member(root, "send_status", empty_string).asString();
    out.msg_mode = Member(root, "msg_mode", zero).asInt();
    out.msg_type = Member(root, "msg_type", empty_string).asString();
    out.timestamp = Member(root, "timestamp", zero).asInt64();
    out.read_flag = Member(root, "read_flag", zero).asInt();
    out.raw_msg_body = Member(root, "raw_msg_body", empty_string).asString();
    out.content = Member(root, "content", empty_string).asString();
    out.url = Member(root, "url", empty_string).asString();
    out.localPath = Member(root, "localPath", empty_string).asString();
    out.file_status = Member(root, "file_status", empty_string).asString();
    out.ext_int_1 = Member(root, "ext_int_1", minus_one).asInt();
    out.ext_int_2 = Member(root, "ext_int_2", minus_one).asInt();
    out.ext_int_3 = Member(root, "ext_int_3", minus_one).asInt();
    out.ext_str_1 = Member(root, "ext_str_1", empty_string).asString();
    out.ext_str_2 = Member(root, "ext_str_2", empty_string).asString();
    out.ext_str_3 = Member(root, "ext_str_3", empty_string).asString();
    out.ext_str_4 = Member(root, "ext_str_4", empty_string).asString();
    out.ext_str_5 = Member(root, "ext_str_5", empty_string).asString();
    // The empty-string default makes a missing "state" a refused conversion.
    out.state = Member(root, "state", empty_string).asInt64();
    out.need_receive_ack = Member(root, "need_receive_ack", no).asBool();
  } catch (const Json::Exception&) {
    // Refused conversions, and the reader's own error on too deep nesting.
    YKLOG(kLogError) << "parse json failed, msg is: " << json;
    return false;
  }
  return !out.uuid.empty();
}
