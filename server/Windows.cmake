# KoTessel.dll: the same module source, its resources from one .rc (registration scripts, the
# type library compiled by widl, the version block, string 100) and its exports from a .def.
string(REPLACE "." "," KOTESSEL_VERSION_COMMAS "${PROJECT_VERSION}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/KoTessel.rc.in ${CMAKE_CURRENT_BINARY_DIR}/KoTessel.rc @ONLY)
add_library(KoTessel SHARED CKoTesselModule.cpp ${CMAKE_CURRENT_BINARY_DIR}/KoTessel.rc
  ${CMAKE_CURRENT_LIST_DIR}/KoTessel.def)
set_target_properties(KoTessel PROPERTIES PREFIX "" OUTPUT_NAME KoTessel)
target_include_directories(KoTessel PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(KoTessel PRIVATE kotessel_shell demux dvfile dvformat kocom kofw_idl kotessel_idl
  PkgConfig::LIBDV)
# The type library is an input of the resource compiler.
add_dependencies(KoTessel kotessel_idl_gen)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/KoTessel.rc PROPERTIES
  OBJECT_DEPENDS "${kotessel_idl_TYPELIB};${CMAKE_CURRENT_LIST_DIR}/KoTessel.rgs;${CMAKE_CURRENT_LIST_DIR}/CDVDemuxer.rgs;${CMAKE_CURRENT_LIST_DIR}/CTessel.rgs")
