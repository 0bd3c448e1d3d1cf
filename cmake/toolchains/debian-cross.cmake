# Shared part of the Debian cross toolchain files: TAVLIN_CROSS_ARCH names the architecture
# (aarch64, s390x), its triple is TAVLIN_CROSS_ARCH-linux-gnu. TAVLIN_TARGET_ROOT names a
# directory with the target's zlib and liblzma unpacked into it (usr/include,
# usr/lib/TRIPLE: .ci/port.sh makes one from Debian's packages), for the tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${TAVLIN_CROSS_ARCH})
set(CMAKE_LIBRARY_ARCHITECTURE ${TAVLIN_CROSS_ARCH}-linux-gnu)
set(CMAKE_C_COMPILER ${TAVLIN_CROSS_ARCH}-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER ${TAVLIN_CROSS_ARCH}-linux-gnu-g++)

set(TAVLIN_TARGET_ROOT "" CACHE PATH "Directory holding the target's zlib and liblzma (usr/include, usr/lib/${TAVLIN_CROSS_ARCH}-linux-gnu)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVLIN_TARGET_ROOT)
set(CMAKE_FIND_ROOT_PATH /usr/${TAVLIN_CROSS_ARCH}-linux-gnu ${TAVLIN_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${TAVLIN_CROSS_ARCH} -L /usr/${TAVLIN_CROSS_ARCH}-linux-gnu)
