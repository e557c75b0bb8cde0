# GoogleTest for the tests: the host's installed package, or, in a cross
# build, where the host's libraries are of no use, built from the sources
# that come with it. Either way the tests link GTest::gtest (and
# GTest::gmock), which GoogleTest's own build defines as well.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
  return()
endif()

set(ZORMATVISUALGO_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
  "GoogleTest sources to build for a cross build")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${ZORMATVISUALGO_GTEST_SOURCE_DIR}
  ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
