# Internal code: a static library that the tests link; the shared library
# on top of it exports only the public API.

add_library(ykbus_base STATIC
  base/at_exit.cc
  base/condition_variable.cc
  base/guid.cc
  base/string_util.cc
  base/task_queue.cc
  base/task_runner.cc
  base/task_scheduler.cc
  base/thread.cc
  base/time.cc
  base/waitable_event.cc
)
target_include_directories(ykbus_base PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(ykbus_base PUBLIC Threads::Threads)

add_library(ykbus_common STATIC
  common/log_stream.cc
)
target_include_directories(ykbus_common PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(ykbus_common PUBLIC PkgConfig::LOG4CPP)

add_library(ykbus_core STATIC
  ykbus/yk_bus_client_impl.cc
  database/chat_msg_item.cc
  ykbus/yk_bus_msg_impl.cc
)
target_include_directories(ykbus_core PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(ykbus_core PUBLIC ykbus_common ykbus_base PkgConfig::ZMQ JsonCpp::JsonCpp)

# The shared vocabulary: the library's own copy of the client constants, and
# the generated header that carries the deployment secrets.
target_sources(ykbus_common PRIVATE common/client_constants.cc)
target_include_directories(ykbus_common PUBLIC ${YKBUS_GENERATED_DIR})
