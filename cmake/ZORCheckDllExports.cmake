# Fails when the export table of ZORMatVisuAlgo.dll lacks the library's
# marker, one of its four classes (vtable, type information and a
# complete-object constructor of each) or the walk over a node's sons, or when the DLL does not import
# DisableThreadLibraryCalls, which only its entry point calls; or when it
# exports the machinery of the sources' private header, which no client uses.
#   cmake -DDLL=ZORMatVisuAlgo.dll -DOBJDUMP=x86_64-w64-mingw32-objdump -P ZORCheckDllExports.cmake
foreach(input IN ITEMS DLL OBJDUMP)
  if(NOT ${input})
    message(FATAL_ERROR "ZORCheckDllExports: ${input} is not set")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${DLL}
  OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ZORCheckDllExports: ${OBJDUMP} -p ${DLL} failed")
endif()

# The export names are the lines "[ index] name" of the name pointer table,
# which ends at the first empty line.
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${DLL} has no export table")
endif()
string(SUBSTRING "${dump}" ${start} -1 table)
string(FIND "${table}" "\n\n" length)
string(SUBSTRING "${table}" 0 ${length} table)
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${table}")
list(TRANSFORM entries REPLACE "^\\[ *[0-9]+\\] " "")

# An expected name is a regular expression matched against a whole export.
set(expected "VELDRANE_PYX2_INTERNAL_ZORMatVisuAlgo")
foreach(class IN ITEMS
    ZORMatTreeValue ZORMatTreeStructure ZORMatCoreTree ZORMatCoreAndCoveringTree)
  string(LENGTH ${class} length)
  set(mangled ${length}${class})
  list(APPEND expected "_ZTV${mangled}" "_ZTI${mangled}" "_ZN${mangled}C1.*")
endforeach()
# The non-virtual walk over a node's sons, which clients call by name.
list(APPEND expected "_ZN19ZORMatTreeStructure11GetSonCountEv"
  "_ZN19ZORMatTreeStructure6GetSonE[ym]")

set(missing "")
foreach(name IN LISTS expected)
  set(found ${entries})
  list(FILTER found INCLUDE REGEX "^${name}$")
  if(NOT found)
    list(APPEND missing ${name})
  endif()
endforeach()

# The members and type information of the classes of ZORMatVisuAlgoPrivate.h,
# and the templates made of them; members of the exported classes may take
# them as parameters.
set(private "19ZORMatTreeStructure(9WayToRoot|10BranchMemo|10BranchWalk)")
set(unwanted ${entries})
list(FILTER unwanted INCLUDE REGEX "^_ZNK?${private}|^_ZT[VIS]N${private}|IN${private}")

if(NOT dump MATCHES "[ \t][0-9]+ +DisableThreadLibraryCalls\n")
  list(APPEND missing "the import of DisableThreadLibraryCalls (entry point)")
endif()

list(LENGTH entries count)
set(faults "")
if(missing)
  list(JOIN missing "\n  " missing)
  string(APPEND faults "\nlacks:\n  ${missing}")
endif()
if(unwanted)
  list(JOIN unwanted "\n  " unwanted)
  string(APPEND faults "\nexports the private machinery:\n  ${unwanted}")
endif()
if(faults)
  message(FATAL_ERROR "${DLL} (${count} exports)${faults}")
endif()
message(STATUS "${DLL}: the marker, the four classes and the son walk are exported (${count} exports), none of the private machinery, the entry point imports DisableThreadLibraryCalls")
