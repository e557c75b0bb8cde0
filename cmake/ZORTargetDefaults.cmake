# Settings every target of the project shares: C++17, hidden symbols,
# warnings as errors on g++ and clang, and Windows DLL names.
function(zor_target_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_17)
  set_target_properties(${target} PROPERTIES
    CXX_EXTENSIONS OFF
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  endif()
  # A DLL bears the module's bare name (ZORMatVisuAlgo.dll), with mingw
  # too, which would otherwise prefix it with "lib".
  get_target_property(type ${target} TYPE)
  # Calls between a library's own exported functions may then be inlined or
  # made directly, instead of through the symbol table: nothing replaces the
  # library's functions from outside.
  if(type STREQUAL "SHARED_LIBRARY" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT WIN32)
    target_compile_options(${target} PRIVATE -fno-semantic-interposition)
  endif()
  if(WIN32 AND type STREQUAL "SHARED_LIBRARY")
    set_target_properties(${target} PROPERTIES PREFIX "")
  endif()
endfunction()
