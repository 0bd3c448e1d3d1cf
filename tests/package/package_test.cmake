# Installs the build into a fresh prefix, builds a C and a C++ host against it (METHOD cmake:
# find_package; METHOD pkgconfig: pkg-config and the compilers directly) and runs them on a
# coded frame, then runs the installed tools, which must find the library through their
# run-time path. Arguments: BUILD_DIR, SOURCE_DIR, WORK_DIR, METHOD, SAMPLE, C_COMPILER,
# CXX_COMPILER.
cmake_minimum_required(VERSION 3.20)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  message(STATUS "${out}")
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# No LD_LIBRARY_PATH anywhere below: programs must find the library by themselves.
unset(ENV{LD_LIBRARY_PATH})
set(programs)
if(METHOD STREQUAL "cmake")
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${prefix}
      -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=Release)
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
  set(programs ${WORK_DIR}/build/consumer_c ${WORK_DIR}/build/consumer_cpp)
  if(EXISTS ${WORK_DIR}/build/consumer_c_release10)
    list(APPEND programs ${WORK_DIR}/build/consumer_c_release10)
  endif()
else()
  find_program(PKG_CONFIG pkg-config)
  if(NOT PKG_CONFIG)
    message("pkg-config not found: the pkg-config half of the package test is skipped")
    # Recognised by the test's SKIP_REGULAR_EXPRESSION.
    message(FATAL_ERROR "PACKAGE-TEST-SKIPPED")
  endif()
  file(GLOB pc_dirs ${prefix}/lib*/pkgconfig ${prefix}/lib/*/pkgconfig)
  string(REPLACE ";" ":" pc_path "${pc_dirs}")
  set(ENV{PKG_CONFIG_PATH} ${pc_path})
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs TavlinDecoder OUTPUT_VARIABLE flags RESULT_VARIABLE rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know TavlinDecoder in ${pc_path}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  file(MAKE_DIRECTORY ${WORK_DIR}/build)
  run(${C_COMPILER} -std=c99 -Wall -Werror ${SOURCE_DIR}/consumer/consumer.c ${flags} -o ${WORK_DIR}/build/pc_c)
  run(${CXX_COMPILER} -std=c++17 -Wall -Werror ${SOURCE_DIR}/consumer/consumer.cpp ${flags} -o ${WORK_DIR}/build/pc_cpp)
  set(programs ${WORK_DIR}/build/pc_c ${WORK_DIR}/build/pc_cpp)
endif()
foreach(p ${programs})
  run(${p} ${SAMPLE})
endforeach()

# The installed tools.
run(${prefix}/bin/tavlin_decode --version)
run(${prefix}/bin/tavlin_decode -q --muxer md5 -o - ${SAMPLE})
run(${prefix}/bin/tavlin_info --summary ${SAMPLE})
