# Every library header compiles on its own, and the public header compiles as C99.
#
# Each header under the library source root gets a generated translation unit that includes
# only that header (by its path relative to the source root, as the sources include it). The
# objects are part of the default build, so a header that leans on an earlier include breaks
# the build. Expects LDECOD_DIR (the library source root) to be set.

set(HEADER_CHECK_DIR ${CMAKE_CURRENT_BINARY_DIR}/header_check)
file(GLOB_RECURSE LIBRARY_HEADERS CONFIGURE_DEPENDS ${LDECOD_DIR}/*.h)
# The SIMD headers of another architecture than the target's are left out.
foreach(arch x86 arm)
  if(NOT TAVLIN_ARCH STREQUAL arch)
    list(FILTER LIBRARY_HEADERS EXCLUDE REGEX "/${arch}/[^/]*\\.h$")
  endif()
endforeach()

set(HEADER_CHECK_SOURCES)
foreach(header ${LIBRARY_HEADERS})
  file(RELATIVE_PATH rel ${LDECOD_DIR} ${header})
  set(unit ${HEADER_CHECK_DIR}/cxx/${rel}.cpp)
  # file(CONFIGURE) rewrites the unit only when its text changes, so a reconfigure does not
  # rebuild it.
  file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${rel}\"\n" @ONLY)
  list(APPEND HEADER_CHECK_SOURCES ${unit})
endforeach()

add_library(tavlin_header_check OBJECT ${HEADER_CHECK_SOURCES})
target_include_directories(tavlin_header_check PRIVATE ${LDECOD_DIR} ${CMAKE_SOURCE_DIR}/include)
target_compile_options(tavlin_header_check PRIVATE -Wall -Wextra ${TAVLIN_ARCH_OPTIONS})
target_compile_definitions(tavlin_header_check PRIVATE TAVLIN_BUILDING_LIBRARY)

# The exported interface is also for C callers: C99 without extensions, pedantic, warning-free.
set(PUBLIC_HEADER_UNIT ${HEADER_CHECK_DIR}/c/TavlinDecoder.c)
file(CONFIGURE OUTPUT ${PUBLIC_HEADER_UNIT} CONTENT "#include \"TavlinDecoder.h\"\n" @ONLY)
add_library(tavlin_header_check_c OBJECT ${PUBLIC_HEADER_UNIT})
target_include_directories(tavlin_header_check_c PRIVATE ${CMAKE_SOURCE_DIR}/include)
set_target_properties(tavlin_header_check_c PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(tavlin_header_check_c PRIVATE -pedantic-errors -Wall -Wextra -Werror)
