# The libFuzzer build: clang only, AddressSanitizer and UBSan, the library
# instrumented for coverage. It defines only the fuzz targets and what they
# link (CMakeLists.txt), so a plain build builds them.
# Off by default even at top level: it is a build of its own, not a part.
option(YKBUS_FUZZ "Build the libFuzzer targets (clang)" OFF)
if(YKBUS_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "YKBUS_FUZZ needs CMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g -O1)
  add_link_options(-fsanitize=address,undefined)
endif()
