# Internal code: a static library that the tests link; the shared library
# on top of it exports only the public API.

add_library(ykbus_base STATIC
  base/at_exit.cc
  base/condition_variable.cc
  base/guid.cc
  base/posix_check.cc
  base/process_end.cc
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
  bus_msg_helper/bus_msg_helper_impl.cc
  database/chat_msg_item.cc
  ykbus/yk_bus_client_impl.cc
  ykbus/yk_bus_msg_impl.cc
)
target_include_directories(ykbus_core PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(ykbus_core PUBLIC ykbus_common ykbus_base PkgConfig::ZMQ JsonCpp::JsonCpp)

# The shared vocabulary: the library's own copy of the client constants, and
# the generated header that carries the deployment secrets.
target_sources(ykbus_common PRIVATE common/client_constants.cc)
target_include_directories(ykbus_common PUBLIC ${YKBUS_GENERATED_DIR})

# The library a host loads: the eleven exports and nothing else.
add_library(ykbus_helper_export SHARED ykbus_helper_export/ykbus_helper_export.cc)
target_link_libraries(ykbus_helper_export PRIVATE ykbus_core)
target_include_directories(ykbus_helper_export PUBLIC
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}> $<INSTALL_INTERFACE:include>)
target_link_options(ykbus_helper_export PRIVATE
  "-Wl,--version-script=${CMAKE_SOURCE_DIR}/ykbus_helper_export/exports.map"
  "-Wl,--no-undefined")
set_target_properties(ykbus_helper_export PROPERTIES
  LINK_DEPENDS "${CMAKE_SOURCE_DIR}/ykbus_helper_export/exports.map")

include(GNUInstallDirs)
install(TARGETS ykbus_helper_export LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(header
    bus_msg_helper/bus_msg.h bus_msg_helper/bus_msg_helper.h
    bus_msg_helper/bus_msg_listener.h bus_msg_helper/message_db_listener.h
    common/export.h database/chat_msg_item.h ykbus/yk_bus_msg.h
    ykbus_helper_export/ykbus_helper_export.h)
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${dir})
endforeach()
