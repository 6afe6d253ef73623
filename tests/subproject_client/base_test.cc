// The client's own test: it links the library built in the same tree and
// calls one export. Before InitMsgHelper every forwarding export refuses, so
// this starts no thread and needs no port.
#include <cstdio>

#include "ykbus_helper_export/ykbus_helper_export.h"
#include "ykbus_helper_export/ykbus_version.h"

int main() {
  std::printf("ykbus %s\n", YKBUS_VERSION_STRING);
  if (zorvane::msg_helper_export::SubscribeMsg("client.ping", nullptr, "module_client")) {
    std::fprintf(stderr, "SubscribeMsg before InitMsgHelper did not refuse\n");
    return 1;
  }
  return 0;
}
