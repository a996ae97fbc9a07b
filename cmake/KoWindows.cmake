# The Windows build of the tree: KoTessel.dll and KoFramework.dll from the same subsystem folders,
# platform/ reduced to its ATL-style pieces, every dependency linked statically so a module needs
# nothing beside itself but the platform's own DLLs; then the test host and the example host.
add_compile_definitions(UNICODE _UNICODE)
add_link_options(-static -static-libgcc -static-libstdc++)
# The platform's FARPROC returns INT_PTR, so casting GetProcAddress to the real signature warns
# where the runtime's void (*)() does not.
add_compile_options(-Wno-cast-function-type)
# On x86 the exports are __stdcall, decorated with their argument bytes (DllGetClassObject@12); the
# .def files name them undecorated, as the platform's loader and regsvr32 look them up.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_link_options(-Wl,--enable-stdcall-fixup)
endif()

foreach(dir platform/win interfaces dvformat framework shell demux dvfile server tests/windows examples/windows)
  add_subdirectory(${dir})
endforeach()
