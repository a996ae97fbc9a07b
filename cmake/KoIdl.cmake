# kocom_idl(<target> IDL <file> HEADER <include/relative/path.h> [TYPELIB <file name>])
# Generates the C++ interface header from an interface definition file into the build tree and
# exposes it to <target> (an INTERFACE library created here) through its include directories.
# With TYPELIB it also writes the binary type library next to the header, sets <target>_TYPELIB
# in the caller's scope (and the target property KOCOM_TYPELIB) to its full path, so that
#   kocom_add_resources(<module> RESOURCE TYPELIB 1 0x0409 ${<target>_TYPELIB})
# embeds it; the dependency on the generator comes along.
set(KOCOM_IDLC ${CMAKE_SOURCE_DIR}/tools/idlc/idlc.py CACHE INTERNAL "")
set(KOCOM_IDLC_SOURCES ${CMAKE_SOURCE_DIR}/tools/idlc/idlc.py ${CMAKE_SOURCE_DIR}/tools/idlc/tlbwrite.py
    ${CMAKE_SOURCE_DIR}/tools/idlc/widlwrite.py ${CMAKE_SOURCE_DIR}/tools/idlc/msftorder.py
    CACHE INTERNAL "")

# On Windows the type library is the platform's own format, compiled by its IDL compiler (widl)
# from the IDL that idlc writes back out of the same source, against Wine's IDL headers and
# stdole2.tlb.
if(WIN32)
  find_program(KOCOM_WIDL NAMES ${KOCOM_MINGW_HOST}-widl widl REQUIRED)
  find_path(KOCOM_WIDL_INCLUDE oaidl.idl PATHS /usr/include/wine/wine/windows /usr/include/wine/windows
    NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  # The target's own stdole2.tlb: Wine's x64 one for the x64 build, its i386 one for x86.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(_wine_dirs /usr/lib/i386-linux-gnu/wine/i386-windows /usr/lib/wine/i386-windows)
  else()
    set(_wine_dirs /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows
      /usr/lib64/wine/x86_64-windows)
  endif()
  find_path(KOCOM_STDOLE2_DIR stdole2.tlb PATHS ${_wine_dirs} NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH REQUIRED)
endif()

function(kocom_idl target)
  cmake_parse_arguments(ARG "" "IDL;HEADER;TYPELIB" "" ${ARGN})
  get_filename_component(idl ${ARG_IDL} ABSOLUTE)
  set(gen_dir ${CMAKE_BINARY_DIR}/generated/${target})
  set(header ${gen_dir}/${ARG_HEADER})
  get_filename_component(header_dir ${header} DIRECTORY)
  set(outputs ${header})
  set(typelib_args "")
  if(ARG_TYPELIB)
    set(typelib ${gen_dir}/${ARG_TYPELIB})
    list(APPEND outputs ${typelib})
    set(typelib_args --typelib ${typelib})
  endif()
  set(widl_command "")
  if(WIN32 AND ARG_TYPELIB)
    set(widl_idl ${gen_dir}/widl/${target}.idl)
    set(typelib_args --widl ${widl_idl})
    # widl's order of the types is not the definition's: idlc puts them back in it.
    set(widl_command COMMAND ${KOCOM_WIDL} -t -o ${typelib} -I${KOCOM_WIDL_INCLUDE} -L${KOCOM_STDOLE2_DIR}
      ${widl_idl} COMMAND ${Python3_EXECUTABLE} ${KOCOM_IDLC} ${idl} --order-typelib ${typelib})
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${header_dir} ${gen_dir}/widl
    COMMAND ${Python3_EXECUTABLE} ${KOCOM_IDLC} ${idl} --header ${header} ${typelib_args}
    ${widl_command}
    DEPENDS ${idl} ${KOCOM_IDLC_SOURCES}
    COMMENT "idlc ${ARG_IDL}"
    VERBATIM)
  add_custom_target(${target}_gen DEPENDS ${outputs})
  set_property(GLOBAL PROPERTY "KOCOM_HEADER_OF:${target}" ${header})
  add_library(${target} INTERFACE)
  add_dependencies(${target} ${target}_gen)
  target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${gen_dir}>)
  target_link_libraries(${target} INTERFACE kocom)
  if(ARG_TYPELIB)
    set_target_properties(${target} PROPERTIES KOCOM_TYPELIB ${typelib})
    set_property(GLOBAL PROPERTY "KOCOM_GENERATOR_OF:${typelib}" ${target}_gen)
    set(${target}_TYPELIB ${typelib} PARENT_SCOPE)
  endif()
endfunction()
