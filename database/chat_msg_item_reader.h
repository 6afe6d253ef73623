#ifndef DATABASE_CHAT_MSG_ITEM_READER_H_
#define DATABASE_CHAT_MSG_ITEM_READER_H_

#include <string>

#include "database/chat_msg_item.h"

// Reads the JSON body of a "db.chatmsg.save" message into `item`, key by
// key. True when the text parsed as an item and uuid is non-empty. A text or
// value that cannot be read is logged and returns false; fields read before
// a refused member keep their new values. spare_str and spare_flag are never
// written. Internal to the library: it is neither exported nor installed,
// and runs on whichever thread owns the item.
bool ParseChatMsgItem(const std::string& json, ChatMsgItem* item);

#endif  // DATABASE_CHAT_MSG_ITEM_READER_H_
