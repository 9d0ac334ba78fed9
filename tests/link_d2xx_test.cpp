// The loader of FTDI's D2XX library, with the stand-in library the tests
// build (tests/fixtures/d2xx_standin): found by the environment variable and
// by its usual name, refused with a clear message when absent or not the
// vendor's, and loaded so that its own libusb stays its own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "link/d2xx_link.h"
#include "link/extra_links.h"
#include "support/build_paths.h"
#include "support/cli_runner.h"
#include "support/pty_peer.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

using test::PtyPeer;
namespace fs = std::filesystem;

using test::ScopedEnv;

// Settled at compile time by the macros that address and thread sanitizer builds define, so a test
// can skip itself at run time and still be compiled everywhere.
bool sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#else
  return false;
#endif
}

TEST(D2xxLoaderTest, AbsentLibraryIsAClearMessage) {
  // An empty value counts as no override: the message is then expected to name the usual library
  // name instead of a path.
  for (const std::string& path : {std::string("/nonexistent/libftd2xx.so"), std::string("")}) {
    ScopedEnv env(kD2xxLibraryVariable, path);
    if (path.empty() && ::dlopen(kD2xxLibraryName, RTLD_LAZY | RTLD_NOLOAD) != nullptr) {
      continue;  // the vendor's library is installed here
    }
    std::string error;
    EXPECT_EQ(makeD2xxLink(0, error), nullptr);
    EXPECT_NE(error.find(path.empty() ? kD2xxLibraryName : path), std::string::npos) << error;
    EXPECT_NE(error.find("install FTDI's D2XX driver"), std::string::npos) << error;
    EXPECT_NE(error.find(kD2xxLibraryVariable), std::string::npos) << error;
  }
}

TEST(D2xxLoaderTest, LibraryWithoutTheFunctionsIsNotTakenForIt) {
  // The C maths library does load, so the refusal has to come from the symbol lookup and not from
  // a failed dlopen.
  ScopedEnv env(kD2xxLibraryVariable, "libm.so.6");
  std::string error;
  EXPECT_EQ(makeD2xxLink(0, error), nullptr);
  EXPECT_NE(error.find("has no FT_Open"), std::string::npos) << error;
}

TEST(D2xxLoaderTest, DetectsTheAdapterThroughTheLibrary) {
  PtyPeer peer;
  peer.start();
  ScopedEnv devices("MLINK_D2XX_STANDIN_DEVICES", peer.slavePath());
  ScopedEnv library(kD2xxLibraryVariable, mlink::test::d2xxStandin());
  const test::CliOutcome r = test::runCli({"--d2xx", "detect"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Open Pelloway interface initialized\n"), std::string::npos) << r.out;
  // The printed line alone would not prove that bytes passed through the library, so the
  // terminal's far end must have received some too.
  EXPECT_TRUE(peer.waitForReceived(7, 2000));
}

TEST(D2xxLoaderTest, MissingDeviceKeepsTheLibrarysStatusAndSaysWhich) {
  ScopedEnv devices("MLINK_D2XX_STANDIN_DEVICES", "/dev/mlink-no-such-tty");
  ScopedEnv library(kD2xxLibraryVariable, mlink::test::d2xxStandin());
  std::string error;
  // Making the link needs only a loadable library; the device number, here 1, is not tried until
  // open().
  auto link = makeD2xxLink(1, error);
  ASSERT_TRUE(link) << error;
  EXPECT_EQ(link->open(0), ft::kDeviceNotFound);
  EXPECT_EQ(link->openProblem(), "the D2XX library finds no FTDI device 1");
  std::size_t n = 0;
  // A failed open leaves no handle, so even a read of zero bytes into no buffer reports that.
  EXPECT_EQ(link->read(nullptr, 0, n), ft::kInvalidHandle);
}

TEST(D2xxLoaderTest, FoundByItsUsualNameOnTheLibraryPath) {
  const fs::path mlink = fs::path(mlink::test::binaryDir()) / "mlink";
  if (!fs::exists(mlink)) GTEST_SKIP() << "mlink is not built";
  PtyPeer peer;
  peer.start();
  // A new process is needed because the dynamic loader reads LD_LIBRARY_PATH only at program
  // start. Removing the override with env -u forces the search by name, and 2>&1 puts error text
  // into the output shown on failure.
  const std::string command =
      "env -u " + std::string(kD2xxLibraryVariable) +
      " MLINK_D2XX_STANDIN_DEVICES=" + peer.slavePath() +
      " LD_LIBRARY_PATH=" + fs::path(mlink::test::d2xxStandin()).parent_path().string() + " " +
      mlink.string() + " --d2xx detect 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  std::array<char, 256> buf{};
  while (std::fgets(buf.data(), buf.size(), pipe) != nullptr) output += buf.data();
  const int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("Open Pelloway interface initialized\n"), std::string::npos) << output;
}

// The library's calls to libusb reach its own copy, not the libusb that is
// already in the process (libftdi's). The stand-in tells which one took its
// call; loaded plainly, a copy of it shows that the test can see the fault.
TEST(D2xxLoaderTest, LibrarysOwnLibusbIsNotReplacedByTheSystems) {
  if (sanitized()) {
    GTEST_SKIP() << "a sanitizer build loads the library without RTLD_DEEPBIND (the sanitizer "
                    "runtime aborts on it), so there its calls may reach the system's libusb; "
                    "the builds without the sanitizer keep them apart and run this test";
  }
  // RTLD_GLOBAL puts this libusb in the global scope, which a plainly loaded library searches
  // before its own dependencies. Without it there would be nothing to collide with.
  ASSERT_NE(::dlopen("libusb-1.0.so.0", RTLD_NOW | RTLD_GLOBAL), nullptr) << ::dlerror();
  PtyPeer peer;
  peer.start();
  ScopedEnv devices("MLINK_D2XX_STANDIN_DEVICES", peer.slavePath());

  std::string error;
  const D2xxFunctions* f = loadD2xxLibrary(mlink::test::d2xxStandin(), error);
  ASSERT_NE(f, nullptr) << error;
  D2xxLink link(*f, 0);
  ASSERT_EQ(link.open(0), ft::kOk);
  // RTLD_NOLOAD only returns an object that is already loaded, so the question goes to the very
  // instance the loader opened.
  void* loaded = ::dlopen(mlink::test::d2xxStandin().c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(loaded, nullptr);
  auto binding = reinterpret_cast<int (*)()>(::dlsym(loaded, "standin_usb_binding"));
  ASSERT_NE(binding, nullptr);
  // 1 means the library's own libusb took the call, 2 the one already in the process.
  EXPECT_EQ(binding(), 1);
  link.close();

  test::TempDir dir;
  const fs::path copy = dir / "libftd2xx-plain.so";
  // dlopen recognises a loaded file by its inode and would hand back the instance bound above. A
  // copy is a new file, so its symbols are bound afresh.
  fs::copy_file(mlink::test::d2xxStandin(), copy);
  // RTLD_LOCAL hides the copy's symbols from others but does not change where its own calls are
  // looked up, so the global libusb wins.
  void* plain = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(plain, nullptr) << ::dlerror();
  auto open = reinterpret_cast<std::uint32_t (*)(int, void**)>(::dlsym(plain, "FT_Open"));
  auto close = reinterpret_cast<std::uint32_t (*)(void*)>(::dlsym(plain, "FT_Close"));
  auto plainBinding = reinterpret_cast<int (*)()>(::dlsym(plain, "standin_usb_binding"));
  void* handle = nullptr;
  ASSERT_EQ(open(0, &handle), 0u);
  EXPECT_EQ(plainBinding(), 2);
  close(handle);
}

}  // namespace
}  // namespace mlink
