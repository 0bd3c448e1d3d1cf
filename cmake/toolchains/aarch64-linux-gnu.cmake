# Cross build for aarch64 Linux with Debian's cross compiler (g++-aarch64-linux-gnu):
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
# The target programs (tests, checkasm, tools) run under qemu-user (qemu-aarch64) with the
# cross sysroot's loader; ctest starts them through it. TAVLIN_TARGET_ROOT names a directory
# with the target's zlib and liblzma unpacked into it (usr/include, usr/lib/aarch64-linux-gnu:
# .ci/port.sh makes one from Debian's packages), for the tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(TAVLIN_TARGET_ROOT "" CACHE PATH "Directory holding the target's zlib and liblzma (usr/include, usr/lib/aarch64-linux-gnu)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVLIN_TARGET_ROOT)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu ${TAVLIN_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
