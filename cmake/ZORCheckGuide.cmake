# Keeps README's integration guide true to its example client: fails unless
# CLIENT (run through EMULATOR, if any) succeeds and prints exactly the text
# block that follows the line "<!-- output of GuideClient -->" in README, and
# unless every cpp block of README's "Using the library" is a verbatim piece
# of SOURCE, the client's code.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${EMULATOR} ${CLIENT}
  OUTPUT_VARIABLE output RESULT_VARIABLE result)
string(REPLACE "\r" "" output "${output}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${CLIENT} failed (${result}):\n${output}")
endif()

file(READ ${README} readme)
file(READ ${SOURCE} source)

# The text of the fenced block that starts at or after `from`, without its
# fences; `end` gets the position after it, -1 when there is none.
function(zor_next_block text from fence block end)
  string(SUBSTRING "${text}" ${from} -1 rest)
  string(FIND "${rest}" "```${fence}\n" start)
  if(start EQUAL -1)
    set(${end} -1 PARENT_SCOPE)
    return()
  endif()
  string(LENGTH "```${fence}\n" fence_length)
  math(EXPR start "${start} + ${fence_length}")
  string(SUBSTRING "${rest}" ${start} -1 rest)
  string(FIND "${rest}" "```\n" length)
  if(length EQUAL -1)
    message(FATAL_ERROR "${README}: a ```${fence} block is not closed")
  endif()
  string(SUBSTRING "${rest}" 0 ${length} found)
  set(${block} "${found}" PARENT_SCOPE)
  math(EXPR after "${from} + ${start} + ${length} + 4")
  set(${end} ${after} PARENT_SCOPE)
endfunction()

string(FIND "${readme}" "<!-- output of GuideClient -->" marker)
if(marker EQUAL -1)
  message(FATAL_ERROR "${README} lacks the line <!-- output of GuideClient -->")
endif()
zor_next_block("${readme}" ${marker} "text" shown end)
if(NOT output STREQUAL shown)
  message(FATAL_ERROR "${CLIENT} prints:\n${output}\nbut ${README} shows:\n${shown}")
endif()

string(FIND "${readme}" "\n## Using the library\n" section_start)
if(section_start EQUAL -1)
  message(FATAL_ERROR "${README} lacks its section \"Using the library\"")
endif()
string(SUBSTRING "${readme}" ${section_start} -1 section)
string(SUBSTRING "${section}" 1 -1 after_title)
string(FIND "${after_title}" "\n## " section_length)
if(NOT section_length EQUAL -1)
  string(SUBSTRING "${section}" 0 ${section_length} section)
endif()
set(position 0)
while(TRUE)
  zor_next_block("${section}" ${position} "cpp" excerpt position)
  if(position EQUAL -1)
    break()
  endif()
  string(FIND "${source}" "${excerpt}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "This code of README's \"Using the library\" is not in "
      "${SOURCE}:\n${excerpt}")
  endif()
endwhile()
