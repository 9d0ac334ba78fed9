#pragma once

#include <string>

namespace mlink::test {

// The folders of this checkout and of its build, and the stand-in D2XX
// library's file. CMake writes them into a source of their own in the build
// folder (build_paths.cpp) instead of onto the test programs' compile lines:
// a compile line that names the clone's folder is a new compilation to the
// compiler cache in every clone, one that does not is served from it.
std::string sourceDir();    // the checkout's top folder
std::string binaryDir();    // the build folder: mlink, mlink-sim, morvaline-link
std::string d2xxStandin();  // the stand-in libftd2xx.so

}  // namespace mlink::test
