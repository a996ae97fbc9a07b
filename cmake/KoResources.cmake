# kocom_add_resources(<target> RESOURCE <type> <id> <language> <file> [RESOURCE ...]
#                              [STRING <id> <language> <text> ...])
# Embeds files (and string resources) in <target> as its resource directory: the exported
# KoResourceTable, placed in a section of its own ("kocom_resources") so that the runtime can read
# it from the file as data (LoadLibraryExW ... LOAD_LIBRARY_AS_DATAFILE, LoadTypeLib) without
# loading the module, and FindResourceW/LoadResource/LoadStringW reach it in a loaded one. <type> and <id> are
# numbers (16, 0x10) or names (TYPELIB, REGISTRY); <language> is a number such as 0x0409. The
# table source is generated at build time: editing a file rebuilds the target. A file made by
# kocom_idl(... TYPELIB ...) brings the dependency on its generator along.
set(KOCOM_RESGEN ${CMAKE_SOURCE_DIR}/tools/idlc/resgen.py CACHE INTERNAL "")

function(kocom_add_resources target)
  # One table per module: a second call would define the table twice.
  get_target_property(done ${target} KOCOM_RESOURCES)
  if(done)
    message(FATAL_ERROR "kocom_add_resources(${target}): call it once per target, with every resource")
  endif()
  set_target_properties(${target} PROPERTIES KOCOM_RESOURCES ON)
  set(json "{\"resources\":[]}")
  set(files "")
  set(n 0)
  set(args ${ARGN})
  list(LENGTH args remaining)
  while(remaining GREATER 0)
    list(POP_FRONT args keyword)
    if(keyword STREQUAL "RESOURCE")
      list(LENGTH args left)
      if(left LESS 4)
        message(FATAL_ERROR "kocom_add_resources(${target}): RESOURCE needs <type> <id> <language> <file>")
      endif()
      list(POP_FRONT args type id language file)
      get_filename_component(file ${file} ABSOLUTE)
      string(JSON entry SET "{}" kind "\"file\"")
      string(JSON entry SET "${entry}" type "\"${type}\"")
      string(JSON entry SET "${entry}" file "\"${file}\"")
      list(APPEND files ${file})
      get_property(gen GLOBAL PROPERTY "KOCOM_GENERATOR_OF:${file}")
      if(gen)
        add_dependencies(${target} ${gen})
      endif()
    elseif(keyword STREQUAL "STRING")
      list(LENGTH args left)
      if(left LESS 3)
        message(FATAL_ERROR "kocom_add_resources(${target}): STRING needs <id> <language> <text>")
      endif()
      list(POP_FRONT args id language text)
      string(JSON entry SET "{}" kind "\"string\"")
      string(REPLACE "\\" "\\\\" text "${text}")
      string(REPLACE "\"" "\\\"" text "${text}")
      string(REPLACE "\n" "\\n" text "${text}")
      string(REPLACE "\t" "\\t" text "${text}")
      string(JSON entry SET "${entry}" text "\"${text}\"")
    else()
      message(FATAL_ERROR "kocom_add_resources(${target}): expected RESOURCE or STRING, got '${keyword}'")
    endif()
    string(JSON entry SET "${entry}" id "\"${id}\"")
    string(JSON entry SET "${entry}" language "\"${language}\"")
    string(JSON json SET "${json}" resources ${n} "${entry}")
    math(EXPR n "${n} + 1")
    list(LENGTH args remaining)
  endwhile()

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(manifest ${dir}/resources.json)
  set(source ${dir}/KoResourceTable.cpp)
  file(WRITE ${manifest}.tmp "${json}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${manifest}.tmp ${manifest})
  file(REMOVE ${manifest}.tmp)
  add_custom_command(
    OUTPUT ${source}
    COMMAND ${Python3_EXECUTABLE} ${KOCOM_RESGEN} ${manifest} ${source}
    DEPENDS ${manifest} ${files} ${KOCOM_RESGEN}
    COMMENT "Resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${source})
  # An executable's table is found through the main program, so it must be a dynamic symbol.
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE "LINKER:--export-dynamic-symbol=KoResourceTable")
  endif()
  target_link_libraries(${target} PRIVATE kocom)
endfunction()
