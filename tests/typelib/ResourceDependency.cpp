// A shared library with a resource table, linked by the module without resources.
extern "C" __attribute__((visibility("default"))) int ResourceDependencyMarker() { return 2; }
