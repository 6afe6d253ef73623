# The library a host loads: the eleven exports and nothing else. A host
# needs the public headers (the shared vocabulary among them) and log4cpp,
# whose root category it configures; nothing else of ours reaches it.
# The version header a host can test; generated beside client_secrets.h.
configure_file("${PROJECT_SOURCE_DIR}/ykbus_helper_export/ykbus_version.h.in"
               "${YKBUS_GENERATED_DIR}/ykbus_helper_export/ykbus_version.h" @ONLY)

add_library(ykbus_helper_export SHARED ykbus_helper_export/ykbus_helper_export.cc)
add_library(ykbus::ykbus_helper_export ALIAS ykbus_helper_export)
target_sources(ykbus_helper_export
  PUBLIC
    FILE_SET HEADERS
    BASE_DIRS ${PROJECT_SOURCE_DIR}
    FILES
      bus_msg_helper/bus_msg.h
      bus_msg_helper/bus_msg_helper.h
      bus_msg_helper/bus_msg_listener.h
      bus_msg_helper/message_db_listener.h
      common/bus_topics.h
      common/client_constants.h
      common/export.h
      common/module_names.h
      database/chat_msg_item.h
      ykbus/yk_bus_msg.h
      ykbus_helper_export/ykbus_helper_export.h
  # client_constants.h includes the secrets header; it holds this build's
  # secrets.
  PUBLIC
    FILE_SET generated_headers TYPE HEADERS
    BASE_DIRS ${YKBUS_GENERATED_DIR}
    FILES
      ${YKBUS_GENERATED_DIR}/common/client_secrets.h
      ${YKBUS_GENERATED_DIR}/ykbus_helper_export/ykbus_version.h)
target_link_libraries(ykbus_helper_export PUBLIC PkgConfig::LOG4CPP PRIVATE ykbus_core)
target_link_options(ykbus_helper_export PRIVATE
  "-Wl,--version-script=${PROJECT_SOURCE_DIR}/ykbus_helper_export/exports.map"
  "-Wl,--no-undefined")
# libykbus_helper_export.so.1 is the SONAME hosts record; the unversioned
# name is only the link for the linker (and for dlopen by that name).
set_target_properties(ykbus_helper_export PROPERTIES
  LINK_DEPENDS "${PROJECT_SOURCE_DIR}/ykbus_helper_export/exports.map"
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})

# Installed: the library, its headers, a CMake package (find_package(ykbus)
# gives ykbus::ykbus_helper_export) and ykbus.pc. A host that builds us in
# its own tree installs what it chooses, so none of this by default there.
if(NOT YKBUS_INSTALL)
  return()
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
set(YKBUS_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ykbus)
install(TARGETS ykbus_helper_export EXPORT ykbusTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILE_SET generated_headers DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT ykbusTargets NAMESPACE ykbus:: DESTINATION ${YKBUS_CMAKE_DIR})
configure_package_config_file(cmake/ykbusConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ykbusConfig.cmake INSTALL_DESTINATION ${YKBUS_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ykbusConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ykbusConfig.cmake
              ${PROJECT_BINARY_DIR}/ykbusConfigVersion.cmake
        DESTINATION ${YKBUS_CMAKE_DIR})

# The prefix is found from the file's own place, so the prefix given at
# install time is the one it names.
set(YKBUS_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH YKBUS_PKGCONFIG_TO_PREFIX "/${YKBUS_PKGCONFIG_DIR}" "/")
string(REGEX REPLACE "/$" "" YKBUS_PKGCONFIG_TO_PREFIX "${YKBUS_PKGCONFIG_TO_PREFIX}")
configure_file(cmake/ykbus.pc.in ${PROJECT_BINARY_DIR}/ykbus.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ykbus.pc DESTINATION ${YKBUS_PKGCONFIG_DIR})
