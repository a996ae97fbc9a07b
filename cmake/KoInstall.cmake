# Installation: the CLI and kocom-regsvr in bin/, libkocom.so.<major> in lib/, the modules (the
# framework, its codec module and the server) in their own folder (KOTESSEL_MODULE_INSTALL_DIR),
# the runtime's headers, the generated interface headers and their interface definitions in
# include/, kocom.pc, the CMake package KoTessel, the man page and the bash completion. Every path
# inside the prefix is relative, so a prefix can be moved.
include(CMakePackageConfigHelpers)

# "../lib" and the like: how to get from one folder of the prefix to another.
function(kotessel_relative_dir out from to)
  if(IS_ABSOLUTE ${from} OR IS_ABSOLUTE ${to})
    message(FATAL_ERROR "Install folders must be relative to the prefix (${from}, ${to}): a prefix can be moved")
  endif()
  file(RELATIVE_PATH rel /prefix/${from} /prefix/${to})
  string(REGEX REPLACE "/$" "" rel "${rel}")
  if(rel STREQUAL "")
    set(rel .)
  endif()
  set(${out} ${rel} PARENT_SCOPE)
endfunction()

kotessel_relative_dir(bin_to_lib ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR})
kotessel_relative_dir(modules_to_lib ${KOTESSEL_MODULE_INSTALL_DIR} ${CMAKE_INSTALL_LIBDIR})
kotessel_relative_dir(pc_to_prefix ${CMAKE_INSTALL_LIBDIR}/pkgconfig .)
kotessel_relative_dir(bin_to_modules ${CMAKE_INSTALL_BINDIR} ${KOTESSEL_MODULE_INSTALL_DIR})

# The CLI looks for its modules in the installed module folder, from its own folder.
target_compile_definitions(kotessel_host PRIVATE KOTESSEL_MODULES_FROM_BIN="${bin_to_modules}")

install(TARGETS kocom EXPORT KoTesselTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/include/kocom DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The interface headers: KoTessel::Interfaces (kotessel/KoTessel.h, the server's) and
# KoTessel::FrameworkInterfaces (kofw/KoFramework.h), each with its interface definition beside it.
foreach(pair "kotessel_idl;Interfaces;interfaces/KoTessel.idl" "kofw_idl;FrameworkInterfaces;interfaces/KoFramework.idl")
  list(GET pair 0 target)
  list(GET pair 1 name)
  list(GET pair 2 idl)
  get_property(header GLOBAL PROPERTY "KOCOM_HEADER_OF:${target}")
  get_filename_component(subdir ${header} DIRECTORY)
  get_filename_component(subdir ${subdir} NAME)
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  install(TARGETS ${target} EXPORT KoTesselTargets)
  install(FILES ${header} ${PROJECT_SOURCE_DIR}/${idl} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${subdir})
endforeach()

# One run path serves both trees: $ORIGIN for the build tree, where everything sits in bin/, and
# the way from the installed folder to lib/ for the prefix. So binaries are installed unchanged:
# CMake's in-place rewrite at install leaves an empty entry at the end of the build tree's run
# path, which the loader reads as the current folder.
foreach(module KoFramework KoFrameworkCodec KoTessel KoTesselResample)
  set_target_properties(${module} PROPERTIES BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN;$ORIGIN/${modules_to_lib}")
  install(TARGETS ${module} LIBRARY DESTINATION ${KOTESSEL_MODULE_INSTALL_DIR})
endforeach()

foreach(tool kotessel kocom-regsvr)
  if(TARGET ${tool})
    set_target_properties(${tool} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN;$ORIGIN/${bin_to_lib}")
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/tools/kotessel/kotessel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/tools/kotessel/kotessel.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kotessel)

# CMake package: find_package(KoTessel) gives the imported targets and KoTessel_MODULE_DIR.
set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/KoTessel)
install(EXPORT KoTesselTargets NAMESPACE KoTessel:: DESTINATION ${cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KoTesselConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KoTesselConfig.cmake INSTALL_DESTINATION ${cmake_dir}
  PATH_VARS KOTESSEL_MODULE_INSTALL_DIR CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KoTesselConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KoTesselConfig.cmake ${PROJECT_BINARY_DIR}/KoTesselConfigVersion.cmake
  DESTINATION ${cmake_dir})

# pkg-config: kocom.pc finds its prefix from its own place, so a moved prefix still answers.
configure_file(${PROJECT_SOURCE_DIR}/cmake/kocom.pc.in ${PROJECT_BINARY_DIR}/kocom.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kocom.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
