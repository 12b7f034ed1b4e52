// Where the tty transport reads sysfs and opens device nodes: /sys and /dev
// in the libraries (tty_roots.cpp). The tests' build of the transport links
// its own definitions instead, which point at a fake tree of the test's.
#ifndef ZEV_LINK_TTY_ROOTS_H
#define ZEV_LINK_TTY_ROOTS_H

namespace zev {

const char* tty_sysfs_root();
const char* tty_dev_root();

} // namespace zev

#endif
