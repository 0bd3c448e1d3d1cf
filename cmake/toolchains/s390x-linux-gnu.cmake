# Cross build for s390x Linux with Debian's cross compiler (g++-s390x-linux-gnu):
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x-linux-gnu.cmake
# The target programs (tests, checkasm, tools) run under qemu-user (qemu-s390x) with the
# cross sysroot's loader; ctest starts them through it (see debian-cross.cmake).
set(TAVLIN_CROSS_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
