// A module that carries nothing but resources: the sample type library, a script and a string.
// Loading it (which reading its resources must never do) writes the file KOTEST_LOAD_MARKER names.
#include <cstdio>
#include <cstdlib>

#include "kocom/kocom.h"

extern "C" KOCOM_API int SampleModuleMarker() { return 1; }

namespace {

__attribute__((constructor)) void MarkLoaded() {
  if (const char* marker = std::getenv("KOTEST_LOAD_MARKER"))
    if (FILE* f = std::fopen(marker, "w")) std::fclose(f);
}

}  // namespace
