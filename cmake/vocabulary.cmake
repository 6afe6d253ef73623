# The open-platform client's two deployment secrets. They reach the code only
# through a header generated into the build tree (and installed with the
# public headers, since client_constants.h includes it), never through the
# sources or the compiler's command line, and no value is ever printed.
# Unset, the build uses all-zero development values of the right length.
set(YKBUS_CLIENT_SECRET_A "" CACHE STRING
    "First open-platform client secret: 48 upper-case hexadecimal digits")
set(YKBUS_CLIENT_SECRET_B "" CACHE STRING
    "Second open-platform client secret: 32 upper-case hexadecimal digits")
mark_as_advanced(YKBUS_CLIENT_SECRET_A YKBUS_CLIENT_SECRET_B)

# Sets ${var}_VALUE to the checked secret in ${var}, or to the zero value.
function(ykbus_client_secret var digits)
  set(value "${${var}}")
  if(value STREQUAL "")
    string(REPEAT "0" ${digits} value)
    message(STATUS "${var} is not set: using the all-zero development value")
  else()
    string(LENGTH "${value}" length)
    if(NOT length EQUAL ${digits} OR NOT "${value}" MATCHES "^[0-9A-F]+$")
      message(FATAL_ERROR
              "${var} must be exactly ${digits} upper-case hexadecimal digits "
              "(0-9, A-F)")
    endif()
    message(STATUS "${var} is set")
  endif()
  set(${var}_VALUE "${value}" PARENT_SCOPE)
endfunction()

ykbus_client_secret(YKBUS_CLIENT_SECRET_A 48)
ykbus_client_secret(YKBUS_CLIENT_SECRET_B 32)

set(YKBUS_GENERATED_DIR "${PROJECT_BINARY_DIR}/generated")
configure_file("${PROJECT_SOURCE_DIR}/common/client_secrets.h.in"
               "${YKBUS_GENERATED_DIR}/common/client_secrets.h" @ONLY)
unset(YKBUS_CLIENT_SECRET_A_VALUE)
unset(YKBUS_CLIENT_SECRET_B_VALUE)
