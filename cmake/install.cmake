# Installation: both library builds (with their sonames), the public header, the tools, a
# CMake package (find_package(TavlinDecoder): imported targets TavlinDecoder::TavlinDecoder
# and, when the release 1.0 build is configured, TavlinDecoder::Tavlin) and pkg-config files.
# The same package is exported for the build tree, so a program can be built against it
# without installing (-DTavlinDecoder_DIR=<build directory>).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TAVLIN_PACKAGE_LIBRARIES TavlinDecoder)
if(TARGET Tavlin)
  list(APPEND TAVLIN_PACKAGE_LIBRARIES Tavlin)
endif()

# Users of an installed library find the header in the include directory, users of the build
# tree in the source tree.
foreach(lib ${TAVLIN_PACKAGE_LIBRARIES})
  set_target_properties(${lib} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
    "$<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>;$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
endforeach()

install(TARGETS ${TAVLIN_PACKAGE_LIBRARIES} EXPORT TavlinDecoderTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/TavlinDecoder.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS tavlin_decode tavlin_info RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(TAVLIN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TavlinDecoder)
install(EXPORT TavlinDecoderTargets NAMESPACE TavlinDecoder:: DESTINATION ${TAVLIN_CMAKE_DIR})
export(EXPORT TavlinDecoderTargets NAMESPACE TavlinDecoder:: FILE ${CMAKE_BINARY_DIR}/TavlinDecoderTargets.cmake)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/TavlinDecoderConfig.cmake.in
  ${CMAKE_BINARY_DIR}/TavlinDecoderConfig.cmake INSTALL_DESTINATION ${TAVLIN_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/TavlinDecoderConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/TavlinDecoderConfig.cmake ${CMAKE_BINARY_DIR}/TavlinDecoderConfigVersion.cmake
  DESTINATION ${TAVLIN_CMAKE_DIR})

# pkg-config: TavlinDecoder.pc, and Tavlin.pc for the release 1.0 build. Outside the system's
# library directories the file also gives the run-time path, so that a program linked with it
# runs without LD_LIBRARY_PATH.
# The prefix is found from the file's own place, so `cmake --install --prefix` works too.
file(RELATIVE_PATH TAVLIN_PC_TO_PREFIX "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
string(REGEX REPLACE "/$" "" TAVLIN_PC_TO_PREFIX "${TAVLIN_PC_TO_PREFIX}")
set(TAVLIN_PC_PREFIX "\${pcfiledir}/${TAVLIN_PC_TO_PREFIX}")
set(TAVLIN_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
set(TAVLIN_PC_RPATH "")
list(FIND CMAKE_C_IMPLICIT_LINK_DIRECTORIES "${CMAKE_INSTALL_FULL_LIBDIR}" TAVLIN_SYSTEM_LIBDIR)
if(TAVLIN_SYSTEM_LIBDIR EQUAL -1)
  set(TAVLIN_PC_RPATH " -Wl,-rpath,\${libdir}")
endif()
foreach(lib ${TAVLIN_PACKAGE_LIBRARIES})
  get_target_property(TAVLIN_PC_VERSION ${lib} VERSION)
  set(TAVLIN_PC_NAME ${lib})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/TavlinDecoder.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${lib}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${lib}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
