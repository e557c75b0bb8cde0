# Install rules and the packages. `cmake --install` puts the public headers
# under include/ZORMatVisuAlgo, the two libraries (DLLs under bin on
# Windows, with their import libraries under lib), the CMake package files,
# through which find_package(ZORMatVisuAlgo) gives the targets
# ZORMatVisuAlgo::ZORMatVisuAlgo and ZORMatVisuAlgo::ZORPlatform, and
# ZORMatVisuAlgo.pc for pkg-config.
include(CMakePackageConfigHelpers)

set(ZOR_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZORMatVisuAlgo)

# The installed library finds the installed platform beside it.
if(UNIX AND NOT APPLE)
  set_target_properties(ZORMatVisuAlgo PROPERTIES INSTALL_RPATH "\$ORIGIN")
endif()

install(TARGETS ZORPlatform ZORMatVisuAlgo EXPORT ZORMatVisuAlgoTargets
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ZORMatVisuAlgo)
install(EXPORT ZORMatVisuAlgoTargets NAMESPACE ZORMatVisuAlgo::
  DESTINATION ${ZOR_PACKAGE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ZORMatVisuAlgoConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ZORMatVisuAlgoConfig.cmake
  INSTALL_DESTINATION ${ZOR_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZORMatVisuAlgoConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/ZORMatVisuAlgoConfig.cmake
  ${PROJECT_BINARY_DIR}/ZORMatVisuAlgoConfigVersion.cmake
  DESTINATION ${ZOR_PACKAGE_DIR})

# The pkg-config file finds the prefix from where it lies.
set(ZOR_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH ZOR_PC_TO_PREFIX /${ZOR_PC_DIR} /)
string(REGEX REPLACE "/$" "" ZOR_PC_TO_PREFIX "${ZOR_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/ZORMatVisuAlgo.pc.in
  ${PROJECT_BINARY_DIR}/ZORMatVisuAlgo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ZORMatVisuAlgo.pc DESTINATION ${ZOR_PC_DIR})
