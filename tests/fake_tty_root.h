// The tests' build of the tty transport (zev_tty_on_fake_tree) reads a fake
// sysfs and /dev tree whose place each test process chooses at run time:
// <root>/sys and <root>/dev. Until one is set, and after it is cleared,
// the transport sees no tty at all. Set it only while no discovery runs.
#ifndef ZEV_TESTS_FAKE_TTY_ROOT_H
#define ZEV_TESTS_FAKE_TTY_ROOT_H

namespace zev {

// `root` (copied; at most 400 bytes), or null for no tree.
void set_fake_tty_root(const char* root);

} // namespace zev

#endif
