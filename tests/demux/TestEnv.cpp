#include "TestEnv.h"

#include "ModuleReleaseCheck.h"

namespace demuxtest {

// Every test ends with each loaded module unloadable: no object or lock left behind.
static const bool kReleaseChecked = kotest::CheckModulesReleasedAfterEachTest();
// Made before main runs any test.
static const bool kRegistry = (kotest::ProcessRegistry(), true);

std::string TempDir() { return kotest::ProcessRegistry().dir(); }

}  // namespace demuxtest
