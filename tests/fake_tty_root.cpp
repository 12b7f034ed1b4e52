// The roots of the tests' build of the tty transport (fake_tty_root.h), in
// place of the libraries' /sys and /dev (src/link/tty_roots.cpp).
#include "fake_tty_root.h"

#include "link/tty_roots.h"

namespace zev {

namespace {

// A path below a character device, which can never exist: no tree.
constexpr char kNoTree[] = "/dev/null/no-tty-tree";
constexpr unsigned kMaxRoot = 400;

char g_sysfs[kMaxRoot + 8];
char g_dev[kMaxRoot + 8];

void set(char* out, const char* root, const char* leaf) {
    unsigned n = 0;
    for (; root[n] != '\0'; ++n) {
        out[n] = root[n];
    }
    for (const char* p = leaf; *p != '\0'; ++p) {
        out[n++] = *p;
    }
    out[n] = '\0';
}

} // namespace

void set_fake_tty_root(const char* root) {
    unsigned length = 0;
    while (root != nullptr && root[length] != '\0') {
        ++length;
    }
    // A root too long to keep would lead elsewhere: none instead.
    const bool none = length == 0 || length > kMaxRoot;
    set(g_sysfs, none ? kNoTree : root, "/sys");
    set(g_dev, none ? kNoTree : root, "/dev");
}

const char* tty_sysfs_root() {
    return g_sysfs[0] != '\0' ? g_sysfs : kNoTree;
}

const char* tty_dev_root() {
    return g_dev[0] != '\0' ? g_dev : kNoTree;
}

} // namespace zev
