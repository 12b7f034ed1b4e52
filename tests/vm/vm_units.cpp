// vm_units: simulated units served on unix sockets, one per device, for the
// virtual-machine test: each socket is the far end of one emulated USB
// serial adapter's character device, so the bytes the guest's tty writes
// arrive here and the replies go back into the guest through the emulated
// bridge. The units answer through the simulator's unit model.
//
//   vm_units --dir DIR NAME=DEVICE...
//
// DEVICE is an entry of ZEV_SIM_UNITS (N[:in=HHHH][:out=HHHH][:dir=HHHH]
// [:silent|:cut=K|:garble|:delay=MS] or foreign) that may also hold
// `pieces=MS`: each reply byte is sent on its own, MS milliseconds after the
// one before. Device NAME listens on DIR/NAME.sock and logs to DIR/NAME.log,
// one line per event, the time in milliseconds first:
//   12.345 > 01I/        bytes received
//   12.400 < 1A2B/       bytes sent
//   12.500 < [flood 70000]
//   13.000 = NAME        a mark
//   13.100 ! TEXT        a misuse: a command the unit does not understand
//                        or that is not addressed to it, more than 256
//                        bytes without a '/', any command to a foreign
//                        device
// Bytes are printable ASCII as they are, every other byte and the backslash
// as \xHH.
//
// Control lines on standard input, each answered by a line "ok" (or
// "error ...") on standard output:
//   mark NAME          writes "= NAME" into every log
//   mute DEV, unmute DEV   stop and start answering commands
//   flood DEV N        sends N bytes of stale word replies ("5555/" over
//                      and over); answered once all are in the socket, or
//                      after 2 s with what is still queued (a guest that
//                      takes nothing more while it waits for the answer)
//   quit               (also the end of standard input, SIGTERM)
#include "control_lines.h"
#include "sim_config.h"
#include "sim_writer.h"
#include "sim_os.h"
#include "unit_model.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kCommandMax = 256;
constexpr char kStaleReply[] = "5555/";
constexpr uint64_t kFloodAnswerUs = 2000000;

struct Reply {
    uint64_t due_us;
    std::string bytes;
};

struct Device {
    std::string name;
    sim::UnitEntry entry{};
    sim::Unit unit{};
    uint32_t pieces_ms = 0; // 0: a reply goes out whole
    bool muted = false;
    int listener = -1;
    int peer = -1;
    FILE* log = nullptr;
    std::string command;
    std::deque<Reply> replies;
    std::string out;
    bool flood_pending = false;  // answer "ok" once `out` is empty
    uint64_t flood_until_us = 0; // or at this time
};

volatile sig_atomic_t g_stop = 0;

void on_signal(int) {
    g_stop = 1;
}

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "vm_units: %s\n", message.c_str());
    std::exit(1);
}

double now_ms() {
    return static_cast<double>(sim::os_now_us()) / 1000.0;
}

std::string escape(const char* bytes, size_t n) {
    std::string text(4 * n + 1, '\0');
    sim::Writer w(&text[0], static_cast<uint32_t>(text.size()));
    w.put_escaped(bytes, static_cast<uint32_t>(n));
    text.resize(w.length());
    return text;
}

void log_line(Device& d, char kind, const std::string& text) {
    std::fprintf(d.log, "%.3f %c %s\n", now_ms(), kind, text.c_str());
    std::fflush(d.log);
}

void reply(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// NAME=DEVICE, with `pieces=MS` taken out before the entry goes to the
// simulator's parser.
bool parse_device(const std::string& arg, Device* d) {
    const size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) {
        return false;
    }
    d->name = arg.substr(0, eq);
    const std::string text = arg.substr(eq + 1);
    std::string rest;
    size_t begin = 0;
    while (begin <= text.size()) {
        size_t end = text.find(':', begin);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string part = text.substr(begin, end - begin);
        if (begin > 0 && part.compare(0, 7, "pieces=") == 0) {
            d->pieces_ms = static_cast<uint32_t>(std::strtoul(part.c_str() + 7, nullptr, 10));
        } else {
            rest += (rest.empty() ? "" : ":") + part;
        }
        begin = end + 1;
    }
    sim::UnitsConfig config{};
    const sim::UnitsResult r =
        sim::parse_units(rest.data(), static_cast<uint32_t>(rest.size()), &config);
    if (r.error != sim::UnitsError::none || config.count != 1) {
        return false;
    }
    d->entry = config.entries[0];
    d->unit = sim::Unit{d->entry.unit, d->entry.direction, d->entry.output, d->entry.input};
    return true;
}

void listen_on(Device& d, const std::string& dir) {
    const std::string path = dir + "/" + d.name + ".sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        die("socket path too long: " + path);
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    d.listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (d.listener < 0 || bind(d.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(d.listener, 1) != 0) {
        die("cannot listen on " + path + ": " + std::strerror(errno));
    }
    const std::string log = dir + "/" + d.name + ".log";
    d.log = std::fopen(log.c_str(), "w");
    if (d.log == nullptr) {
        die("cannot write " + log);
    }
}

void on_command(Device& d, uint64_t at_us) {
    if (d.entry.foreign) {
        log_line(d, '!',
                 "a command to a foreign device: " + escape(d.command.data(), d.command.size()));
        return;
    }
    // A silent or muted unit still judges the command; it only keeps its
    // answer (and a silent unit's words never change: it works on a copy).
    sim::Unit copy = d.unit;
    sim::Unit& unit = d.entry.silent ? copy : d.unit;
    char answer[sim::kUnitReplyMax];
    uint32_t len = 0;
    if (!sim::unit_answer(unit, d.command.data(), static_cast<uint32_t>(d.command.size()), answer,
                          &len)) {
        log_line(d, '!',
                 "a command the unit does not answer: " +
                     escape(d.command.data(), d.command.size()));
        return;
    }
    if (d.entry.silent || d.muted) {
        return;
    }
    sim::spoil_reply(answer, &len, d.entry.cut, d.entry.garble);
    const uint64_t due = at_us + uint64_t{d.entry.delay_ms} * 1000u;
    if (d.pieces_ms == 0) {
        if (len > 0) {
            d.replies.push_back(Reply{due, std::string(answer, len)});
        }
        return;
    }
    for (uint32_t i = 0; i < len; ++i) {
        d.replies.push_back(
            Reply{due + uint64_t{i} * d.pieces_ms * 1000u, std::string(1, answer[i])});
    }
}

void drop_peer(Device& d) {
    close(d.peer);
    d.peer = -1;
    d.command.clear();
    d.replies.clear();
    d.out.clear();
    if (d.flood_pending) {
        d.flood_pending = false;
        reply("error peer gone");
    }
}

void read_peer(Device& d) {
    char buffer[512];
    const ssize_t n = read(d.peer, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        drop_peer(d);
        return;
    }
    if (n < 0) {
        return;
    }
    log_line(d, '>', escape(buffer, static_cast<size_t>(n)));
    const uint64_t at = sim::os_now_us();
    for (ssize_t i = 0; i < n; ++i) {
        d.command += buffer[i];
        if (buffer[i] == '/') {
            on_command(d, at);
            d.command.clear();
        } else if (d.command.size() > kCommandMax) {
            log_line(d, '!', "more than 256 bytes without a '/'");
            d.command.clear();
        }
    }
}

void flush_peer(Device& d, uint64_t now) {
    while (!d.replies.empty() && d.replies.front().due_us <= now) {
        log_line(d, '<', escape(d.replies.front().bytes.data(), d.replies.front().bytes.size()));
        d.out += d.replies.front().bytes;
        d.replies.pop_front();
    }
    while (!d.out.empty() && d.peer >= 0) {
        const ssize_t n = send(d.peer, d.out.data(), d.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) {
            break;
        }
        d.out.erase(0, static_cast<size_t>(n));
    }
    if (d.flood_pending && (d.out.empty() || now >= d.flood_until_us)) {
        d.flood_pending = false;
        if (!d.out.empty()) {
            log_line(d, '<', "[flood: " + std::to_string(d.out.size()) + " bytes still queued]");
        }
        reply("ok");
    }
}

Device* find(std::vector<Device>& devices, const std::string& name) {
    for (Device& d : devices) {
        if (d.name == name) {
            return &d;
        }
    }
    return nullptr;
}

// One control line; false on "quit".
bool control(const std::string& line, std::vector<Device>& devices) {
    if (line == "quit") {
        return false;
    }
    const size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string arg = space == std::string::npos ? "" : line.substr(space + 1);
    if (verb == "mark") {
        for (Device& d : devices) {
            log_line(d, '=', arg);
        }
        reply("ok");
        return true;
    }
    const size_t space2 = arg.find(' ');
    Device* d = find(devices, arg.substr(0, space2));
    if (d == nullptr) {
        reply(("error no device in \"" + line + "\"").c_str());
        return true;
    }
    if (verb == "mute" || verb == "unmute") {
        d->muted = verb == "mute";
        reply("ok");
    } else if (verb == "flood" && space2 != std::string::npos && d->peer >= 0) {
        const size_t n = std::strtoul(arg.c_str() + space2 + 1, nullptr, 10);
        std::string bytes;
        while (bytes.size() < n) {
            bytes += kStaleReply;
        }
        bytes.resize(n);
        log_line(*d, '<', "[flood " + std::to_string(n) + "]");
        d->out += bytes;
        d->flood_pending = true;
        d->flood_until_us = sim::os_now_us() + kFloodAnswerUs;
        flush_peer(*d, sim::os_now_us());
    } else {
        reply(("error bad control line \"" + line + "\"").c_str());
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string dir;
    std::vector<Device> devices;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dir" && i + 1 < argc) {
            dir = argv[++i];
            continue;
        }
        Device d;
        if (!parse_device(arg, &d)) {
            std::fprintf(stderr, "vm_units: bad device \"%s\" (expected NAME=%s[:pieces=MS])\n",
                         arg.c_str(), sim::kUnitsGrammar);
            return 2;
        }
        devices.push_back(d);
    }
    if (dir.empty() || devices.empty()) {
        std::fprintf(stderr, "usage: vm_units --dir DIR NAME=DEVICE...\n");
        return 2;
    }
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    for (Device& d : devices) {
        listen_on(d, dir);
    }
    reply("ready");

    std::string input;
    bool running = true;
    while (running && g_stop == 0) {
        std::vector<pollfd> fds;
        std::vector<Device*> owners;
        fds.push_back(pollfd{STDIN_FILENO, POLLIN, 0});
        owners.push_back(nullptr);
        uint64_t next_due = UINT64_MAX;
        for (Device& d : devices) {
            if (d.peer >= 0) {
                const short events = static_cast<short>(POLLIN | (d.out.empty() ? 0 : POLLOUT));
                fds.push_back(pollfd{d.peer, events, 0});
            } else {
                fds.push_back(pollfd{d.listener, POLLIN, 0});
            }
            owners.push_back(&d);
            if (!d.replies.empty() && d.replies.front().due_us < next_due) {
                next_due = d.replies.front().due_us;
            }
            if (d.flood_pending && d.flood_until_us < next_due) {
                next_due = d.flood_until_us;
            }
        }
        int timeout = -1;
        if (next_due != UINT64_MAX) {
            const uint64_t now = sim::os_now_us();
            timeout = next_due <= now ? 0 : static_cast<int>((next_due - now + 999) / 1000);
        }
        if (poll(fds.data(), static_cast<nfds_t>(fds.size()), timeout) < 0) {
            if (errno == EINTR) {
                continue;
            }
            die(std::string("poll: ") + std::strerror(errno));
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            Device& d = *owners[i];
            if (fds[i].revents == 0) {
                continue;
            }
            if (d.peer < 0) {
                d.peer = accept4(d.listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            } else if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                read_peer(d);
            }
        }
        const uint64_t now = sim::os_now_us();
        for (Device& d : devices) {
            flush_peer(d, now);
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            running = sim::read_control_lines(
                input, [&](const std::string& line) { return control(line, devices); });
        }
    }
    for (Device& d : devices) {
        if (d.peer >= 0) {
            close(d.peer);
        }
        close(d.listener);
        std::fclose(d.log);
    }
    return 0;
}
