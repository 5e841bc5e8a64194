#pragma once

// Paths of this clone and its build that tests read at run time. A test binary defines the
// ones it uses in a file its build generates (synth_build_paths, cmake/SynthHelpers.cmake), so
// the clone's path is compiled into that one file rather than into every file of the binary.
namespace build_paths {

// The top of the source tree (testing_support::SourceDir() lets the environment override it).
const char* SourceDir();
// The folder whose golden/ holds the screen pictures ScreenImages compares against by name;
// in the toolkit's tests also the folder of png_tool.py.
const char* ToolkitSourceDir();
// Reviewed pictures of the pages' own tests.
const char* PagesSeqGoldenDir();
const char* PagesMidiGoldenDir();
const char* PagesDrumGoldenDir();
const char* WidgetsGoldenDir();
// Programs the tests start.
const char* EngineRenderProgram();
const char* CanHubProgram();
const char* TarrowProgram();
const char* TarrowSimProgram();

}  // namespace build_paths
