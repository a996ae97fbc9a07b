// A module without resources of its own that depends on a library carrying some: lookups in it
// must not find its dependency's table.
extern "C" int ResourceDependencyMarker();

extern "C" __attribute__((visibility("default"))) int NoResourcesMarker() { return ResourceDependencyMarker(); }
