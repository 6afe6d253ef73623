# Internal code: static libraries that the tests link; the shared library
# (library.cmake) on top of them exports only the public API.

add_library(ykbus_base STATIC
  base/at_exit.cc
  base/condition_variable.cc
  base/guid.cc
  base/posix_check.cc
  base/process_end.cc
  base/runner_exit.cc
  base/spin_wait.cc
  base/string_util.cc
  base/task_queue.cc
  base/task_runner.cc
  base/task_scheduler.cc
  base/thread.cc
  base/time.cc
  base/waitable_event.cc
)
target_include_directories(ykbus_base PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(ykbus_base PUBLIC Threads::Threads)

# With the shared vocabulary: the library's own copy of the client constants,
# and the generated header that carries the deployment secrets.
add_library(ykbus_common STATIC
  common/log_stream.cc
  common/client_constants.cc
)
target_include_directories(ykbus_common PUBLIC ${PROJECT_SOURCE_DIR} ${YKBUS_GENERATED_DIR})
target_link_libraries(ykbus_common PUBLIC PkgConfig::LOG4CPP)

add_library(ykbus_core STATIC
  bus_msg_helper/bus_msg_helper_impl.cc
  database/chat_msg_item.cc
  ykbus/yk_bus_client_impl.cc
  ykbus/yk_bus_msg_impl.cc
)
target_include_directories(ykbus_core PUBLIC ${PROJECT_SOURCE_DIR})
# No header includes libzmq or JsonCpp: code that uses them links them itself.
target_link_libraries(ykbus_core
  PUBLIC ykbus_common ykbus_base
  PRIVATE PkgConfig::ZMQ JsonCpp::JsonCpp)
