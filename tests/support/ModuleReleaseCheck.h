// Opt-in check that a test leaves no COM object behind: after every test, each loaded module that
// exports DllCanUnloadNow is asked whether it could unload, and an S_FALSE
// fails that test with the module's path. A suite opts in once, from its main or a namespace-scope
// initialiser:
//     static const bool kReleaseChecked = kotest::CheckModulesReleasedAfterEachTest();
#pragma once

#include <string>
#include <vector>

namespace kotest {

// Installs the check for every test of this executable (again: no effect). Returns true.
bool CheckModulesReleasedAfterEachTest();

// Paths of the loaded modules whose DllCanUnloadNow answers other than S_OK.
std::vector<std::string> ModulesStillInUse();

}  // namespace kotest
