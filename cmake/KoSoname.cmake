# ko_soname(VAR NAME [HINTS dir...]): the SONAME of library NAME (as find_library spells it), read
# at configure time, for code that loads the library on first use instead of linking it.
function(ko_soname var name)
  cmake_parse_arguments(arg "" "" "HINTS" ${ARGN})
  find_library(KOTESSEL_${name}_FILE NAMES ${name} HINTS ${arg_HINTS} REQUIRED)
  execute_process(COMMAND objdump -p ${KOTESSEL_${name}_FILE} OUTPUT_VARIABLE headers)
  string(REGEX MATCH "SONAME +([^ \n]+)" soname "${headers}")
  if(NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "no SONAME in ${KOTESSEL_${name}_FILE}")
  endif()
  set(${var} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
