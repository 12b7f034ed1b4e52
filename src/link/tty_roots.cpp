/*
 * Returns the fixed /sys and /dev roots as string literals.
 */
#include "tty_roots.h"

namespace zev {

const char* tty_sysfs_root() {
    return "/sys";
}

const char* tty_dev_root() {
    return "/dev";
}

} // namespace zev
