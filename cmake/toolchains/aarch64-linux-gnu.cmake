# Cross build for aarch64 Linux with Debian's cross compiler (g++-aarch64-linux-gnu):
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
# The target programs (tests, checkasm, tools) run under qemu-user (qemu-aarch64) with the
# cross sysroot's loader; ctest starts them through it (see debian-cross.cmake).
set(TAVLIN_CROSS_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
