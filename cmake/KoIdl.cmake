# kocom_idl(<target> IDL <file> HEADER <include/relative/path.h>)
# Generates the C++ interface header from an interface definition file into the build tree and
# exposes it to <target> (an INTERFACE library created here) through its include directories.
set(KOCOM_IDLC ${CMAKE_SOURCE_DIR}/tools/idlc/idlc.py CACHE INTERNAL "")

function(kocom_idl target)
  cmake_parse_arguments(ARG "" "IDL;HEADER" "" ${ARGN})
  get_filename_component(idl ${ARG_IDL} ABSOLUTE)
  set(gen_dir ${CMAKE_BINARY_DIR}/generated/${target})
  set(header ${gen_dir}/${ARG_HEADER})
  get_filename_component(header_dir ${header} DIRECTORY)
  add_custom_command(
    OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${header_dir}
    COMMAND ${Python3_EXECUTABLE} ${KOCOM_IDLC} ${idl} --header ${header}
    DEPENDS ${idl} ${KOCOM_IDLC}
    COMMENT "idlc ${ARG_IDL}"
    VERBATIM)
  add_custom_target(${target}_gen DEPENDS ${header})
  add_library(${target} INTERFACE)
  add_dependencies(${target} ${target}_gen)
  target_include_directories(${target} INTERFACE ${gen_dir})
  target_link_libraries(${target} INTERFACE kocom)
endfunction()
