# Cross build for s390x Linux with Debian's cross compiler (g++-s390x-linux-gnu):
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x-linux-gnu.cmake
# The target programs (tests, checkasm, tools) run under qemu-user (qemu-s390x) with the
# cross sysroot's loader; ctest starts them through it. TAVLIN_TARGET_ROOT names a directory
# with the target's zlib and liblzma unpacked into it (usr/include, usr/lib/s390x-linux-gnu:
# .ci/port.sh makes one from Debian's packages), for the tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)

set(TAVLIN_TARGET_ROOT "" CACHE PATH "Directory holding the target's zlib and liblzma (usr/include, usr/lib/s390x-linux-gnu)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVLIN_TARGET_ROOT)
set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu ${TAVLIN_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L /usr/s390x-linux-gnu)
