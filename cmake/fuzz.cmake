# The libFuzzer build: clang only, AddressSanitizer and UBSan, the library
# instrumented for coverage, and nothing built but the fuzz targets and what
# they link (build them by name: the shared library does not link here).
option(YKBUS_FUZZ "Build the libFuzzer targets (clang)" OFF)
if(YKBUS_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "YKBUS_FUZZ needs CMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g -O1)
  add_link_options(-fsanitize=address,undefined)
  set(YKBUS_BUILD_TESTS OFF)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/fuzz ${CMAKE_BINARY_DIR}/fuzz)
endif()
