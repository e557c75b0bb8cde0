# Fails when docs/layout.md under SOURCE_DIR does not name a folder of
# tools/matvisu (as `tools/matvisu/NAME/`) or a fuzz target of
# fuzz/CMakeLists.txt (by its name): the page is where a newcomer looks
# for them.
cmake_minimum_required(VERSION 3.25)

file(READ "${SOURCE_DIR}/docs/layout.md" layout)
set(missing "")

file(GLOB entries LIST_DIRECTORIES true "${SOURCE_DIR}/tools/matvisu/*")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${entry}")
    get_filename_component(folder "${entry}" NAME)
    string(FIND "${layout}" "`tools/matvisu/${folder}/`" at)
    if(at EQUAL -1)
      list(APPEND missing "the folder tools/matvisu/${folder}/")
    endif()
  endif()
endforeach()

file(READ "${SOURCE_DIR}/fuzz/CMakeLists.txt" fuzz)
string(REGEX MATCHALL "add_executable\\([A-Za-z0-9_]+" targets "${fuzz}")
if(targets STREQUAL "")
  message(FATAL_ERROR "no fuzz target found in fuzz/CMakeLists.txt")
endif()
foreach(target IN LISTS targets)
  string(REPLACE "add_executable(" "" target "${target}")
  string(FIND "${layout}" "`${target}`" at)
  if(at EQUAL -1)
    list(APPEND missing "the fuzz target ${target}")
  endif()
endforeach()

if(missing)
  list(JOIN missing "\n  " lines)
  message(FATAL_ERROR "docs/layout.md does not name:\n  ${lines}")
endif()
