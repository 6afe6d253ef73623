#ifndef DATABASE_CHAT_MSG_ITEM_H_
#define DATABASE_CHAT_MSG_ITEM_H_

#include <cstdint>
#include <string>

// One chat message of a "db.chatmsg.save" body, as a MessageDbListener
// receives it. The host receives items by value, so the field order, types
// and widths are a binary layout shared with it and must not change. An
// item belongs to one thread at a time. The library fills the fields from
// the JSON body; spare_str and spare_flag are carried by copies and moves
// but never read from JSON.
struct ChatMsgItem {
  std::string uuid;
  uint64_t mid = 0;
  std::string reference_uuid;
  uint64_t reply_mid = 0;
  std::string session_tag;
  std::string session_app;
  int32_t session_type = 0;
  std::string sender;
  std::string sender_app;
  std::string send_status;
  int32_t msg_mode = 0;
  std::string msg_type;
  int64_t timestamp = 0;
  int64_t read_flag = 0;
  std::string spare_str;
  std::string raw_msg_body;
  std::string content;
  std::string url;
  std::string localPath;
  std::string file_status;
  int32_t ext_int_1 = -1;
  int32_t ext_int_2 = -1;
  int32_t ext_int_3 = -1;
  std::string ext_str_1;
  std::string ext_str_2;
  std::string ext_str_3;
  std::string ext_str_4;
  std::string ext_str_5;
  int64_t state = 0;
  bool need_receive_ack = false;
  bool spare_flag = false;
};

#endif  // DATABASE_CHAT_MSG_ITEM_H_
