// The fake tty tree of the library build that the tests of zev and of the
// Python binding load in programs of their own (tests/zev/CMakeLists.txt):
// those programs cannot set the tree themselves, so this build takes it
// from ZEV_TEST_TTY_ROOT when it is loaded. Only that test build has this;
// the products read /sys and /dev.
#include "fake_tty_root.h"

#include <cstdlib>

namespace {

__attribute__((constructor)) void take_the_tree_from_the_environment() {
    zev::set_fake_tty_root(std::getenv("ZEV_TEST_TTY_ROOT"));
}

} // namespace
