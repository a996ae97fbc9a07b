# The Windows build's additions to the framework's modules: their exports from .def files and
# KoFramework.dll's version block from its .rc.
string(REPLACE "." "," KOTESSEL_VERSION_COMMAS "${PROJECT_VERSION}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/KoFramework.rc.in ${CMAKE_CURRENT_BINARY_DIR}/KoFramework.rc @ONLY)
target_sources(KoFramework PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/KoFramework.rc
  ${CMAKE_CURRENT_LIST_DIR}/KoFramework.def)
target_sources(KoFrameworkCodec PRIVATE ${CMAKE_CURRENT_LIST_DIR}/KoFrameworkCodec.def)
