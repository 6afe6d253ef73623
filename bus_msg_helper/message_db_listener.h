#ifndef BUS_MSG_HELPER_MESSAGE_DB_LISTENER_H_
#define BUS_MSG_HELPER_MESSAGE_DB_LISTENER_H_

#include <vector>

#include "common/export.h"
#include "database/chat_msg_item.h"

// Implemented by the host's listener for "module_message_db", which is also
// a BusMsgListener. OnSaveChatMsgs receives one run of parsed chat saves, in
// arrival order, on that module's runner thread.
class YKBUS_EXPORT MessageDbListener {
 public:
  virtual ~MessageDbListener() = default;
  virtual void OnSaveChatMsgs(std::vector<ChatMsgItem> items) = 0;
};

#endif  // BUS_MSG_HELPER_MESSAGE_DB_LISTENER_H_
