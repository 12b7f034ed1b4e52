// The tty devices in sysfs. Each USB serial tty has an entry in class/tty
// whose link names its place on the bus:
//   class/tty/ttyUSB0 -> ../../devices/.../usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0
//   class/tty/ttyACM0 -> ../../devices/.../usb1/1-3/1-3:1.0/tty/ttyACM0
// "1-2:1.0" is the USB interface (bus-port.port...:configuration.interface)
// and its parent "1-2" the USB device, which holds idVendor, idProduct and
// product. A usb-serial driver (ttyUSB) puts a port folder between the
// interface and the tty, the ACM driver (ttyACM) hangs the tty from the
// interface itself; a link of any other shape is not listed. Devices are
// ordered by that interface name taken as numbers, so that 1-2 comes
// before 1-10, and 1-2.3, behind the hub on 1-2, after 1-2.
#include "tty_sysfs.h"

#include "tty_roots.h"
#include "tty_text.h"

#include <zuzovEraVe.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zev {

namespace {

constexpr uint32_t kMaxTtys = ZEV_MAX_LISTED_DEVICES;
constexpr uint32_t kNameSize = 16; // ttyUSB and a minor number
constexpr uint32_t kPathSize = 512;
// USB allows five hubs below the root hub, so six port numbers at most;
// a few more are accepted.
constexpr uint32_t kMaxPorts = 8;

// Where a device sits: its bus, the port numbers from the root hub down,
// and the configuration and interface the tty belongs to.
struct BusPlace {
    uint16_t bus;
    uint16_t port[kMaxPorts];
    uint16_t config;
    uint16_t interface;
    uint8_t ports;
};

struct Tty {
    char name[kNameSize]; // ttyUSB0
    BusPlace place;
};

// The devices of the last listing, in bus order; written by tty_list() and
// read by the other two, all under the discovery lock.
Tty g_ttys[kMaxTtys];
uint32_t g_tty_count;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number of at most 16 bits at *s, which moves past it.
bool parse_number(const char** s, const char* end, uint16_t* value) {
    uint32_t v = 0;
    const char* p = *s;
    for (; p < end && is_digit(*p); ++p) {
        v = v * 10u + static_cast<uint32_t>(*p - '0');
        if (v > 0xFFFFu) {
            return false;
        }
    }
    if (p == *s) {
        return false;
    }
    *value = static_cast<uint16_t>(v);
    *s = p;
    return true;
}

bool take(const char** s, const char* end, char c) {
    if (*s < end && **s == c) {
        ++*s;
        return true;
    }
    return false;
}

// An interface name, "1-2.3:1.0", from `s` to `end`.
bool parse_interface(const char* s, const char* end, BusPlace* place) {
    place->ports = 0;
    if (!parse_number(&s, end, &place->bus) || !take(&s, end, '-')) {
        return false;
    }
    do {
        if (place->ports == kMaxPorts || !parse_number(&s, end, &place->port[place->ports])) {
            return false;
        }
        ++place->ports;
    } while (take(&s, end, '.'));
    return take(&s, end, ':') && parse_number(&s, end, &place->config) && take(&s, end, '.') &&
           parse_number(&s, end, &place->interface) && s == end;
}

// Bus order: bus, then port by port (a hub's own port before the devices
// behind it), then configuration and interface.
int compare_places(const BusPlace& a, const BusPlace& b) {
    if (a.bus != b.bus) {
        return a.bus < b.bus ? -1 : 1;
    }
    const uint8_t common = a.ports < b.ports ? a.ports : b.ports;
    for (uint8_t i = 0; i < common; ++i) {
        if (a.port[i] != b.port[i]) {
            return a.port[i] < b.port[i] ? -1 : 1;
        }
    }
    if (a.ports != b.ports) {
        return a.ports < b.ports ? -1 : 1;
    }
    if (a.config != b.config) {
        return a.config < b.config ? -1 : 1;
    }
    if (a.interface != b.interface) {
        return a.interface < b.interface ? -1 : 1;
    }
    return 0;
}

// Whether the `len` bytes at `s` are the text `t` exactly.
bool equals(const char* s, uint32_t len, const char* t) {
    uint32_t i = 0;
    for (; i < len && t[i] != '\0'; ++i) {
        if (s[i] != t[i]) {
            return false;
        }
    }
    return i == len && t[i] == '\0';
}

// Reads where class/tty/<name> leads and finds the USB device in it: fills
// *place and sets `link` to the part of the link up to the USB device
// folder (relative to class/tty). False when the entry is gone or not of
// the shape a usb-serial or ACM tty has.
bool locate(const char* name, char (&link)[kPathSize], BusPlace* place) {
    char entry[kPathSize];
    if (!text_join(entry, kPathSize, tty_sysfs_root(), "/class/tty/", name)) {
        return false;
    }
    const ssize_t len = readlink(entry, link, kPathSize - 1);
    if (len <= 0) {
        return false;
    }
    link[len] = '\0';
    // The components, split at '/': start and length of each.
    constexpr uint32_t kMaxParts = 64;
    uint32_t start[kMaxParts];
    uint32_t size[kMaxParts];
    uint32_t parts = 0;
    for (uint32_t i = 0; i < static_cast<uint32_t>(len);) {
        uint32_t j = i;
        while (j < static_cast<uint32_t>(len) && link[j] != '/') {
            ++j;
        }
        if (parts == kMaxParts) {
            return false;
        }
        start[parts] = i;
        size[parts] = j - i;
        ++parts;
        i = j + 1;
    }
    // The interface is where the driver's own folders begin: for ttyUSBn
    // "<interface>/ttyUSBn/tty/ttyUSBn", for ttyACMn "<interface>/tty/ttyACMn".
    const bool usb_serial = text_starts_with(name, "ttyUSB");
    const uint32_t below = usb_serial ? 3 : 2;
    if (parts < below + 2) {
        return false;
    }
    const uint32_t at = parts - below - 1;
    const uint32_t last = parts - 1;
    if (!equals(link + start[last], size[last], name) ||
        !equals(link + start[last - 1], size[last - 1], "tty") ||
        (usb_serial && !equals(link + start[at + 1], size[at + 1], name))) {
        return false;
    }
    const char* intf = link + start[at];
    if (!parse_interface(intf, intf + size[at], place)) {
        return false;
    }
    // Its parent is the USB device the interface belongs to: the name up
    // to the colon.
    uint32_t device_len = 0;
    while (intf[device_len] != ':') {
        ++device_len;
    }
    if (size[at - 1] != device_len) {
        return false;
    }
    for (uint32_t i = 0; i < device_len; ++i) {
        if (link[start[at - 1] + i] != intf[i]) {
            return false;
        }
    }
    link[start[at] - 1] = '\0';
    return true;
}

// Keeps the first kMaxTtys devices in bus order.
void insert_sorted(const char* name, const BusPlace& place) {
    uint32_t at = g_tty_count;
    while (at > 0) {
        const Tty& before = g_ttys[at - 1];
        const int order = compare_places(before.place, place);
        if (order < 0 || (order == 0 && text_compare(before.name, name) < 0)) {
            break;
        }
        --at;
    }
    if (at == kMaxTtys) {
        return;
    }
    uint32_t end = g_tty_count < kMaxTtys ? g_tty_count : kMaxTtys - 1;
    for (; end > at; --end) {
        g_ttys[end] = g_ttys[end - 1];
    }
    text_join(g_ttys[at].name, kNameSize, name, "");
    g_ttys[at].place = place;
    if (g_tty_count < kMaxTtys) {
        ++g_tty_count;
    }
}

struct LinuxDirent {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

bool is_serial_name(const char* name) {
    return (text_starts_with(name, "ttyUSB") || text_starts_with(name, "ttyACM")) &&
           text_length(name) < kNameSize;
}

} // namespace

bool tty_list(uint32_t* count) {
    g_tty_count = 0;
    *count = 0;
    char dir[kPathSize];
    if (!text_join(dir, kPathSize, tty_sysfs_root(), "/class/tty")) {
        return true;
    }
    const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return true; // no sysfs: no tty device
    }
    alignas(8) char entries[4096];
    for (;;) {
        const long n = syscall(SYS_getdents64, fd, entries, sizeof entries);
        if (n <= 0) {
            break;
        }
        for (long pos = 0; pos < n;) {
            const LinuxDirent* e = reinterpret_cast<const LinuxDirent*>(entries + pos);
            pos += e->reclen;
            char link[kPathSize];
            BusPlace place;
            if (is_serial_name(e->name) && locate(e->name, link, &place)) {
                insert_sorted(e->name, place);
            }
        }
    }
    ::close(fd);
    *count = g_tty_count;
    return true;
}

bool tty_device_path(uint32_t index, char* out, uint32_t cap) {
    return index < g_tty_count && text_join(out, cap, tty_dev_root(), "/", g_ttys[index].name);
}

bool tty_describe(uint32_t index, DeviceInfo* info) {
    info->usb_id = 0;
    info->description[0] = '\0';
    info->port[0] = '\0';
    if (index >= g_tty_count) {
        return false;
    }
    const Tty& tty = g_ttys[index];
    if (!tty_device_path(index, info->port, sizeof info->port)) {
        info->port[0] = '\0';
    }
    // A device that has gone since the listing, or whose attributes cannot
    // be read, is not a unit: it stays described as nothing and is skipped.
    char link[kPathSize];
    BusPlace place;
    if (!locate(tty.name, link, &place)) {
        return true;
    }
    // The link is relative to class/tty, as the kernel makes it.
    const char* const root = link[0] == '/' ? "" : tty_sysfs_root();
    const char* const prefix = link[0] == '/' ? "" : "/class/tty/";
    char path[kPathSize];
    char vendor[16];
    char product[16];
    uint32_t v = 0;
    uint32_t p = 0;
    if (text_join(path, kPathSize, root, prefix, link, "/idVendor") &&
        read_attribute(path, vendor, sizeof vendor) && parse_hex16(vendor, &v) &&
        text_join(path, kPathSize, root, prefix, link, "/idProduct") &&
        read_attribute(path, product, sizeof product) && parse_hex16(product, &p)) {
        info->usb_id = (v << 16) | p;
        if (!text_join(path, kPathSize, root, prefix, link, "/product") ||
            !read_attribute(path, info->description, sizeof info->description)) {
            info->description[0] = '\0';
        }
    }
    return true;
}

} // namespace zev
