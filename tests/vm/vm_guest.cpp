// vm_guest: the host program inside the virtual machine. It drives units on
// the guest's real /dev/ttyUSBn (the kernel's ftdi_sio over emulated FTDI
// adapters) through the library as users get it, scenario after scenario,
// and talks to the test on the host over a control tty, one line at a time:
//
//   guest -> host   BEGIN NAME | END NAME      (answered by OK)
//                   REQ VERB ARGS...           (answered by OK or ERR ...)
//                   CHECK NAME WHAT pass|fail TEXT
//                   FACT NAME KEY=VALUE...
//                   DONE
//   host -> guest   OK ..., ERR ..., EVENT ... (EVENT lines come unasked)
//
// The host marks the unit responders' logs at BEGIN and END, so that it can
// compare the bytes of each scenario on the wire with what the guest did.
//
//   vm_guest CONTROL_TTY ZEV_TOOL
#include <zuzovEraVe.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <mutex>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0, Clock::time_point t1) {
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

double cpu_ms() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3) +
           (static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3);
}

void pause_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---- the control line to the host ----

class Control {
  public:
    explicit Control(const char* path) {
        fd_ = open(path, O_RDWR | O_NOCTTY);
        if (fd_ < 0) {
            std::fprintf(stderr, "vm_guest: cannot open %s: %s\n", path, std::strerror(errno));
            std::exit(2);
        }
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        cfsetispeed(&t, B115200);
        cfsetospeed(&t, B115200);
        tcsetattr(fd_, TCSANOW, &t);
        reader_ = std::thread([this] { read_lines(); });
        reader_.detach();
    }

    void send(const std::string& line) {
        const std::string text = line + "\n";
        std::lock_guard<std::mutex> hold(write_lock_);
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(fd_, text.data() + done, text.size() - done);
            if (n <= 0 && errno != EINTR) {
                return;
            }
            done += n > 0 ? static_cast<size_t>(n) : 0;
        }
    }

    // The next answer (a line that is no EVENT); "" when none comes in time.
    std::string answer(int timeout_ms = 60000) { return next(false, timeout_ms, nullptr); }

    // The next EVENT line and when it arrived.
    std::string event(int timeout_ms, Clock::time_point* at) { return next(true, timeout_ms, at); }

    std::string ask(const std::string& line, int timeout_ms = 60000) {
        send(line);
        return answer(timeout_ms);
    }

  private:
    struct Line {
        Clock::time_point at;
        std::string text;
    };

    void read_lines() {
        std::string partial;
        char buffer[256];
        for (;;) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                pause_ms(10);
                continue;
            }
            const Clock::time_point at = Clock::now();
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] == '\n') {
                    std::lock_guard<std::mutex> hold(lock_);
                    lines_.push_back(Line{at, partial});
                    partial.clear();
                    ready_.notify_all();
                } else if (buffer[i] != '\r') {
                    partial += buffer[i];
                }
            }
        }
    }

    std::string next(bool want_event, int timeout_ms, Clock::time_point* at) {
        std::unique_lock<std::mutex> hold(lock_);
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            for (auto it = lines_.begin(); it != lines_.end(); ++it) {
                if ((it->text.compare(0, 6, "EVENT ") == 0) == want_event) {
                    const Line line = *it;
                    lines_.erase(it);
                    if (at != nullptr) {
                        *at = line.at;
                    }
                    return line.text;
                }
            }
            if (ready_.wait_until(hold, end) == std::cv_status::timeout) {
                return "";
            }
        }
    }

    int fd_ = -1;
    std::thread reader_;
    std::mutex write_lock_;
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<Line> lines_;
};

Control* g_control = nullptr;

std::string format(const char* fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// ---- scenarios ----

class Scenario {
  public:
    explicit Scenario(const char* name) : name_(name) {
        g_control->ask(std::string("BEGIN ") + name_);
    }
    ~Scenario() { g_control->ask(std::string("END ") + name_); }

    void check(const char* what, bool ok, const std::string& text) {
        g_control->send(
            format("CHECK %s %s %s %s", name_, what, ok ? "pass" : "fail", text.c_str()));
    }
    void fact(const std::string& text) {
        g_control->send(format("FACT %s %s", name_, text.c_str()));
    }
    bool request(const std::string& line, int timeout_ms = 60000) {
        const std::string got = g_control->ask("REQ " + line, timeout_ms);
        if (got.compare(0, 2, "OK") != 0) {
            check("request", false, "host refused \"" + line + "\": \"" + got + "\"");
            return false;
        }
        return true;
    }

  private:
    const char* name_;
};

// The USB port ("1-7", "1-9.1") and the tty (ttyUSBn) of every USB serial
// adapter, from sysfs, in the order of the tty names.
std::vector<std::pair<std::string, std::string>> usb_ttys() {
    std::vector<std::pair<std::string, std::string>> found;
    DIR* dir = opendir("/sys/class/tty");
    if (dir == nullptr) {
        return found;
    }
    while (dirent* e = readdir(dir)) {
        if (std::strncmp(e->d_name, "ttyUSB", 6) != 0) {
            continue;
        }
        char target[512];
        const std::string link = std::string("/sys/class/tty/") + e->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) {
            continue;
        }
        // .../usb1/1-9/1-9.1/1-9.1:1.0/ttyUSB7/tty/ttyUSB7: the interface
        // folder names the port.
        const std::string path(target, static_cast<size_t>(n));
        const size_t colon = path.find(":1.0/");
        const size_t slash = path.rfind('/', colon);
        if (colon != std::string::npos && slash != std::string::npos) {
            found.emplace_back(path.substr(slash + 1, colon - slash - 1), e->d_name);
        }
    }
    closedir(dir);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.second.size() != b.second.size() ? a.second.size() < b.second.size()
                                                  : a.second < b.second;
    });
    return found;
}

// The tty of the adapter on USB port `port` ("1-7"); "" when there is none.
std::string tty_on_port(const std::string& port) {
    for (const auto& [at, tty] : usb_ttys()) {
        if (at == port) {
            return tty;
        }
    }
    return "";
}

std::string read_text(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) {
        return "";
    }
    char text[256] = {0};
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    std::string s(text, n);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) {
        s.pop_back();
    }
    return s;
}

// Every tty the kernel made for a USB serial adapter, with its USB IDs and
// product string: what discovery has to choose from.
std::string list_ttys() {
    std::string all;
    for (const auto& [port, tty] : usb_ttys()) {
        // device: the usb-serial port; above it the interface, then the USB
        // device with the IDs and the product string.
        const std::string usb = format("/sys/class/tty/%s/device/../../", tty.c_str());
        all += format("%s%s@%s:%s:%s:%s", all.empty() ? "" : ",", tty.c_str(), port.c_str(),
                      read_text(usb + "idVendor").c_str(), read_text(usb + "idProduct").c_str(),
                      read_text(usb + "product").c_str());
    }
    for (char& c : all) {
        if (c == ' ') {
            c = '_';
        }
    }
    return all;
}

struct Timed {
    int result;
    double ms;
    double cpu;
};

template <typename F> Timed timed(F call) {
    const double c0 = cpu_ms();
    const Clock::time_point t0 = Clock::now();
    const int r = call();
    const Clock::time_point t1 = Clock::now();
    return Timed{r, ms_since(t0, t1), cpu_ms() - c0};
}

// The ports the test plugs its devices into (vm_test.py has the same list).
constexpr char kPortUnit1[] = "1-3";
constexpr char kPortUnit4[] = "1-6";
constexpr char kPortBusy[] = "1-7";

void discovery() {
    Scenario s("discovery");
    const std::string ttys = list_ttys();
    s.fact("ttys=" + ttys);
    s.check("foreign-listed", ttys.find(":0403:fe72:") != std::string::npos,
            "the foreign adapter has a tty of its own (" + ttys + ")");
    const Timed open2 = timed([] { return zuzovEraVeOpen(2); });
    s.check("open", open2.result == 1, format("zuzovEraVeOpen(2) = %d", open2.result));
    s.fact(format("open_ms=%.1f", open2.ms));
    zev_ulong v = 0;
    const int r = zuzovEraVeUnitID(2, &v);
    s.check("unitid", r == 1 && v == 2,
            format("zuzovEraVeUnitID(2) = %d, %lu", r, static_cast<unsigned long>(v)));
    s.check("close", zuzovEraVeClose(2) == 1, "zuzovEraVeClose(2)");
    const Timed none = timed([] { return zuzovEraVeOpen(200); });
    s.check("absent", none.result == 0, format("zuzovEraVeOpen(200) = %d", none.result));
}

// Every port call on unit 1 with the value it must give; the host compares
// the bytes each side saw with the commands and replies these imply.
void calls() {
    Scenario s("calls");
    zev_ulong v = 0;
    struct Step {
        const char* what;
        int result;
        long value; // -1: no value
        int expected_result;
        long expected_value;
    };
    std::vector<Step> steps;
    auto value_call = [&](const char* what, int (*f)(zev_ulong, zev_ulong*), long expected) {
        v = 0xDEAD;
        const int r = f(1, &v);
        steps.push_back(Step{what, r, static_cast<long>(v), 1, expected});
    };
    auto set_call = [&](const char* what, int (*f)(zev_ulong, zev_ulong), zev_ulong arg) {
        steps.push_back(Step{what, f(1, arg), -1, 1, -1});
    };
    steps.push_back(Step{"open", zuzovEraVeOpen(1), -1, 1, -1});
    set_call("dir", zuzovEraVeDir, 0x00FF);
    set_call("dir-high", zuzovEraVeDirH, 0x12);
    set_call("dir-low", zuzovEraVeDirL, 0x34);
    set_call("write", zuzovEraVeWrite, 0x1234);
    set_call("write-high", zuzovEraVeWriteH, 0xAB);
    set_call("write-low", zuzovEraVeWriteL, 0xCD);
    value_call("read", zuzovEraVeRead, 0x1A2B);
    value_call("read-high", zuzovEraVeReadH, 0x1A);
    value_call("read-low", zuzovEraVeReadL, 0x2B);
    value_call("readback", zuzovEraVeReadback, 0xABCD);
    value_call("unitid", zuzovEraVeUnitID, 1);
    steps.push_back(Step{"bit", zuzovEraVeBit(1, 4, 1), -1, 1, -1});
    value_call("readback-after-bit", zuzovEraVeReadback, 0xABDD);
    set_call("write-wide", zuzovEraVeWrite, 0x1FFFF);
    steps.push_back(Step{"plugin-out", Didovur6_Out(1, 0, 0) == 0 ? 1 : 0, -1, 1, -1});
    char bit = 9;
    const short in = Didovur6_In(1, 0, &bit);
    steps.push_back(Step{"plugin-in", in == 0 ? 1 : 0, bit, 1, 0});
    steps.push_back(Step{"close", zuzovEraVeClose(1), -1, 1, -1});
    steps.push_back(Step{"read-closed", zuzovEraVeRead(1, &v), -1, 0, -1});
    for (const Step& st : steps) {
        const bool ok = st.result == st.expected_result &&
                        (st.expected_value < 0 || st.value == st.expected_value);
        s.check(st.what, ok,
                format("result %d (want %d), value 0x%lX (want 0x%lX)", st.result,
                       st.expected_result, st.value, st.expected_value));
    }
}

bool has_flag(unsigned long flags, unsigned long flag) {
    return (flags & flag) == flag;
}

// The tty as the library leaves it, seen from a second descriptor (root may
// open a tty held with TIOCEXCL), and the bridge's latency timer as the
// driver keeps it. The host reads the USB requests from the capture.
void settings() {
    Scenario s("settings");
    const std::string tty = tty_on_port(kPortUnit1);
    const std::string latency_path = "/sys/bus/usb-serial/devices/" + tty + "/latency_timer";
    // What the driver had before (the emulated bridge reports 0, a real
    // one 16), to be restored on close.
    const std::string latency_before = read_text(latency_path);
    s.fact("latency_before=" + latency_before);
    if (!s.request("capture-mark open")) {
        return;
    }
    const int opened = zuzovEraVeOpen(1);
    s.check("open", opened == 1, format("zuzovEraVeOpen(1) = %d", opened));
    if (!s.request("capture-mark opened")) {
        return;
    }
    const int fd = open(("/dev/" + tty).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    serial_struct ss{};
    const bool got = fd >= 0 && tcgetattr(fd, &t) == 0;
    const bool got_serial = fd >= 0 && ioctl(fd, TIOCGSERIAL, &ss) == 0;
    if (fd >= 0) {
        close(fd);
    }
    s.check("termios-read", got, "tcgetattr on /dev/" + tty);
    const unsigned long c = t.c_cflag;
    s.fact(format("termios iflag=0x%lx oflag=0x%lx cflag=0x%lx lflag=0x%lx ispeed=%lu "
                  "ospeed=%lu vmin=%u vtime=%u",
                  static_cast<unsigned long>(t.c_iflag), static_cast<unsigned long>(t.c_oflag), c,
                  static_cast<unsigned long>(t.c_lflag),
                  static_cast<unsigned long>(cfgetispeed(&t)),
                  static_cast<unsigned long>(cfgetospeed(&t)), t.c_cc[VMIN], t.c_cc[VTIME]));
    s.check("baud", cfgetospeed(&t) == B115200 && cfgetispeed(&t) == B115200, "115200 both ways");
    s.check("cs8", (c & CSIZE) == CS8 && !has_flag(c, CSTOPB) && !has_flag(c, PARENB),
            "8 data bits, one stop bit, no parity");
    s.check("no-flow-control", !has_flag(c, CRTSCTS) && (t.c_iflag & (IXON | IXOFF | IXANY)) == 0,
            "no RTS/CTS, no XON/XOFF");
    s.check("clocal-cread", has_flag(c, CLOCAL) && has_flag(c, CREAD), "CLOCAL and CREAD");
    s.check("raw",
            (t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 && (t.c_oflag & OPOST) == 0 &&
                (t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK)) == 0,
            "no line editing, echo, signals or translation");
    s.check("low-latency-flag",
            got_serial && (static_cast<unsigned>(ss.flags) & ASYNC_LOW_LATENCY) != 0,
            format("ASYNC_LOW_LATENCY set while open (flags 0x%x)", got_serial ? ss.flags : 0));
    const std::string latency_open = read_text(latency_path);
    s.fact("latency_open=" + latency_open);
    s.check("latency-open", latency_open == "1",
            "the bridge's latency timer is 1 ms while the library has the unit open (driver says " +
                latency_open + ")");
    zev_ulong v = 0;
    const int r = zuzovEraVeRead(1, &v);
    s.check("read", r == 1 && v == 0x1A2B,
            format("read %d 0x%lX", r, static_cast<unsigned long>(v)));
    if (!s.request("capture-mark close")) {
        return;
    }
    s.check("close", zuzovEraVeClose(1) == 1, "zuzovEraVeClose(1)");
    if (!s.request("capture-mark closed")) {
        return;
    }
    const std::string latency_after = read_text(latency_path);
    s.fact("latency_after=" + latency_after);
    s.check("latency-restored", latency_after == latency_before,
            "the latency timer is back at " + latency_before + " ms after close (driver says " +
                latency_after + ")");
}

// A silent unit: discovery gives up on it within its bound, and a call on an
// open unit that stops answering fails after the wait limit using little CPU.
void silent() {
    Scenario s("silent");
    const Timed probe = timed([] { return zuzovEraVeOpen(9); });
    s.check("open", probe.result == 0 && probe.ms < 1500,
            format("zuzovEraVeOpen(9) of a unit that never answers = %d after %.0f ms",
                   probe.result, probe.ms));
    if (zuzovEraVeOpen(1) != 1 || !s.request("mute u1")) {
        s.check("setup", false, "open unit 1 and mute it");
        return;
    }
    zev_ulong v = 0x77;
    const Timed read = timed([&] { return zuzovEraVeRead(1, &v); });
    s.fact(format("read_ms=%.1f read_cpu_ms=%.1f", read.ms, read.cpu));
    s.check("read-fails", read.result == 0 && v == 0x77, format("result %d", read.result));
    s.check("read-bound", read.ms >= 450 && read.ms <= 1500,
            format("gave up after %.0f ms (wait limit 500 ms)", read.ms));
    s.check("read-cpu", read.cpu <= 50, format("%.1f ms of CPU while waiting", read.cpu));
    s.request("unmute u1");
    const int r = zuzovEraVeRead(1, &v);
    s.check("read-after", r == 1 && v == 0x1A2B,
            format("the next read %d 0x%lX", r, static_cast<unsigned long>(v)));
    zuzovEraVeClose(1);
}

// Unit 2's replies come one byte at a time, 3 ms apart.
void pieces() {
    Scenario s("pieces");
    if (zuzovEraVeOpen(2) != 1) {
        s.check("open", false, "zuzovEraVeOpen(2)");
        return;
    }
    constexpr int kCalls = 20;
    int good = 0;
    double total_ms = 0;
    double total_cpu = 0;
    for (int i = 0; i < kCalls; ++i) {
        zev_ulong v = 0;
        const Timed t = timed([&] { return zuzovEraVeRead(2, &v); });
        good += t.result == 1 && v == 0x2222 ? 1 : 0;
        total_ms += t.ms;
        total_cpu += t.cpu;
    }
    zev_ulong id = 0;
    const int r = zuzovEraVeUnitID(2, &id);
    s.check("reads", good == kCalls, format("%d of %d reads gave 0x2222", good, kCalls));
    s.check("unitid", r == 1 && id == 2,
            format("unit id %d %lu", r, static_cast<unsigned long>(id)));
    s.fact(
        format("read_ms_mean=%.2f read_cpu_ms_mean=%.2f", total_ms / kCalls, total_cpu / kCalls));
    zuzovEraVeClose(2);
}

// Unit 3 (input 0123) sends a backlog of stale word replies while its tty is
// open and idle; the next read must give 0123 or fail, never a stale word.
void backlog(const std::vector<unsigned long>& sizes) {
    Scenario s("backlog");
    if (zuzovEraVeOpen(3) != 1) {
        s.check("open", false, "zuzovEraVeOpen(3)");
        return;
    }
    for (unsigned long size : sizes) {
        if (!s.request(format("flood u3 %lu", size))) {
            break;
        }
        pause_ms(300); // idle, as a host between two calls
        int stale = 0;
        int failed = 0;
        int right = 0;
        std::string seen;
        // The first read after the backlog, then more until two in a row
        // are right: every value a read returns must be the input word.
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; right < 2 && ms_since(t0, Clock::now()) < 20000; ++i) {
            if (i > 0) {
                pause_ms(20);
            }
            zev_ulong v = 0xDEAD;
            const int r = zuzovEraVeRead(3, &v);
            if (r == 1 && v == 0x0123) {
                ++right;
            } else if (r == 1) {
                ++stale;
                right = 0;
                seen += format(" 0x%lX", static_cast<unsigned long>(v));
            } else {
                ++failed;
                right = 0;
            }
        }
        s.fact(format("size=%lu stale=%d failed=%d", size, stale, failed));
        s.check(format("no-stale-%lu", size).c_str(), stale == 0,
                format("%d reads after a backlog of %lu bytes returned a stale word:%s "
                       "(%d failed)",
                       stale, size, seen.c_str(), failed));
        s.check(format("recovers-%lu", size).c_str(), right == 2,
                format("reads give 0x0123 again after the backlog (%d failed)", failed));
    }
    zuzovEraVeClose(3);
}

// Unit 4 stops answering and is unplugged 150 ms into a read; the read must
// fail as soon as the device is gone, without burning the CPU, later calls
// on it must fail at once, and after re-plugging it is found again.
// The bounds leave room for the emulated CPU and a busy host: a call that
// notices the hang-up ends within milliseconds and uses about one, one that
// misses it waits out its 500 ms and, spinning, uses hundreds.
void unplug() {
    Scenario s("unplug");
    if (zuzovEraVeOpen(4) != 1 || !s.request("mute u4")) {
        s.check("setup", false, "open unit 4 and mute it");
        return;
    }
    if (!s.request("unplug-later u4 150")) {
        return;
    }
    zev_ulong v = 0x77;
    const Clock::time_point t0 = Clock::now();
    const Timed read = timed([&] { return zuzovEraVeRead(4, &v); });
    Clock::time_point gone{};
    const std::string event = g_control->event(20000, &gone);
    const double gone_ms = ms_since(t0, gone);
    s.fact(
        format("read_ms=%.1f read_cpu_ms=%.1f unplugged_at_ms=%.1f", read.ms, read.cpu, gone_ms));
    s.check("read-fails", read.result == 0, format("result %d", read.result));
    const bool unplugged = !event.empty() && event.find("failed") == std::string::npos;
    // The host unplugs 150 ms into the call and then says so; a call that
    // notices the hang-up may end before that line arrives. A call that ran
    // into its 500 ms wait limit before the unplug was seen proves nothing.
    const bool timed_out = read.ms >= 450;
    const bool during = unplugged && (gone_ms < read.ms || !timed_out);
    s.check("unplugged-during-wait", during,
            !unplugged ? "the host did not unplug the adapter: \"" + event + "\""
                       : format("unplug seen %.0f ms into a call that took %.0f ms%s", gone_ms,
                                read.ms, during ? "" : " (the host was late: a busy machine?)"));
    if (during) {
        const double after = gone_ms < read.ms ? read.ms - gone_ms : 0;
        s.check("fails-at-hangup", !timed_out && after <= 150,
                format("the call ended %.0f ms after the unplug was seen, %.0f ms after it began",
                       after, read.ms));
    }
    s.check("cpu", read.cpu <= 50,
            format("%.1f ms of CPU in a call of %.0f ms", read.cpu, read.ms));
    const Timed again = timed([&] { return zuzovEraVeRead(4, &v); });
    s.fact(format("again_ms=%.1f again_cpu_ms=%.1f", again.ms, again.cpu));
    s.check(
        "later-call-fails-at-once", again.result == 0 && again.ms <= 100,
        format("the next read on the unplugged unit: %d after %.0f ms", again.result, again.ms));
    if (!s.request("plug u4")) {
        return;
    }
    int opened = 0;
    const Clock::time_point replug = Clock::now();
    while (ms_since(replug, Clock::now()) < 15000) {
        if (!tty_on_port(kPortUnit4).empty() && (opened = zuzovEraVeOpen(4)) == 1) {
            break;
        }
        pause_ms(200);
    }
    s.fact(format("reopen_ms=%.0f", ms_since(replug, Clock::now())));
    s.check("reopen", opened == 1, "zuzovEraVeOpen(4) after re-plugging");
    const int r = zuzovEraVeRead(4, &v);
    s.check("read-after-replug", r == 1 && v == 0x4444,
            format("read %d 0x%lX", r, static_cast<unsigned long>(v)));
    zuzovEraVeClose(4);
}

// Unit 5 held by another process: with flock(), and with the library.
void busy() {
    Scenario s("busy");
    const std::string tty = tty_on_port(kPortBusy);
    int ready[2];
    int go[2];
    if (tty.empty() || pipe(ready) != 0 || pipe(go) != 0) {
        s.check("setup", false, "no tty on port 1-7 or no pipe");
        return;
    }
    // A holder with flock(LOCK_EX).
    pid_t holder = fork();
    if (holder == 0) {
        const int fd = open(("/dev/" + tty).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        const char ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        char c;
        (void)!read(go[0], &c, 1);
        _exit(0);
    }
    char held = 'n';
    (void)!read(ready[0], &held, 1);
    s.check("flock-held", held == 'y', "another process holds flock(LOCK_EX) on /dev/" + tty);
    if (!s.request("capture-mark busy-flock")) {
        return;
    }
    const int while_locked = zuzovEraVeOpen(5);
    if (!s.request("capture-mark busy-flock-end")) {
        return;
    }
    s.check("skipped-flock", while_locked == 0,
            format("zuzovEraVeOpen(5) while another process holds flock: %d", while_locked));
    (void)!write(go[1], "x", 1);
    waitpid(holder, nullptr, 0);
    const int after = zuzovEraVeOpen(5);
    s.check("open-after-flock", after == 1, format("zuzovEraVeOpen(5) once released: %d", after));
    zuzovEraVeClose(5);

    // A holder that uses the library itself.
    holder = fork();
    if (holder == 0) {
        const char ok = zuzovEraVeOpen(5) == 1 ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        char c;
        (void)!read(go[0], &c, 1);
        zuzovEraVeClose(5);
        _exit(0);
    }
    held = 'n';
    (void)!read(ready[0], &held, 1);
    s.check("library-held", held == 'y', "another process opened unit 5 with the library");
    const int second = zuzovEraVeOpen(5);
    s.check("skipped-library", second == 0,
            format("zuzovEraVeOpen(5) while another process has it open: %d", second));
    (void)!write(go[1], "x", 1);
    waitpid(holder, nullptr, 0);
    const int last = zuzovEraVeOpen(5);
    s.check("open-after-library", last == 1, format("zuzovEraVeOpen(5) once released: %d", last));
    zuzovEraVeClose(5);
}

// Four adapters of units that all report 6, on ports 1-8, 1-9.1 and 1-9.2
// (behind a hub on 1-9) and 1-10: discovery takes the first in bus order,
// and a search for a unit nobody has asks every unit in bus order (the
// host compares the order in which they were asked).
void bus_order() {
    Scenario s("bus-order");
    const int opened = zuzovEraVeOpen(6);
    zev_ulong v = 0;
    const int r = opened == 1 ? zuzovEraVeRead(6, &v) : 0;
    s.check("first-in-bus-order", r == 1 && v == 0x0608,
            format("zuzovEraVeOpen(6) = %d took the unit whose input is 0x%04lX (1-8: 0608, "
                   "1-9.1: 0691, 1-9.2: 0692, 1-10: 0610)",
                   opened, static_cast<unsigned long>(v)));
    zuzovEraVeClose(6);
    if (!s.request("capture-mark probe-all")) {
        return;
    }
    s.check("absent", zuzovEraVeOpen(77) == 0, "zuzovEraVeOpen(77)");
}

// The tool, as a user runs it.
void tool(const char* zev) {
    Scenario s("zev");
    const std::string command =
        std::string(zev) + " --json write 1 0x5A5A -- readback 1 -- read 1 2>&1";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    if (p != nullptr) {
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) {
            out.append(buffer, n);
        }
    }
    const int status = p != nullptr ? pclose(p) : -1;
    std::string flat = out;
    for (char& c : flat) {
        if (c == '\n') {
            c = '|';
        }
    }
    s.fact("output=" + flat);
    s.check("exit", WIFEXITED(status) && WEXITSTATUS(status) == 0,
            format("exit status 0x%x", status));
    s.check("readback",
            out.find("\"call\":\"readback\",\"ok\":true,\"value\":23130") != std::string::npos,
            "readback gives 0x5A5A");
    s.check("read", out.find("\"call\":\"read\",\"ok\":true,\"value\":6699") != std::string::npos,
            "read gives 0x1A2B");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vm_guest CONTROL_TTY ZEV_TOOL [SCENARIO...]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    Control control(argv[1]);
    g_control = &control;
    std::vector<std::string> only(argv + 3, argv + argc);
    auto wanted = [&](const char* name) {
        if (only.empty()) {
            return true;
        }
        for (const std::string& o : only) {
            if (o == name) {
                return true;
            }
        }
        return false;
    };
    control.ask("HELLO");
    if (wanted("discovery")) {
        discovery();
    }
    if (wanted("calls")) {
        calls();
    }
    if (wanted("settings")) {
        settings();
    }
    if (wanted("silent")) {
        silent();
    }
    if (wanted("pieces")) {
        pieces();
    }
    if (wanted("busy")) {
        busy();
    }
    if (wanted("bus-order")) {
        bus_order();
    }
    if (wanted("zev")) {
        tool(argv[2]);
    }
    if (wanted("unplug")) {
        unplug();
    }
    if (wanted("backlog")) {
        backlog({8000, 70000});
    }
    control.send("DONE");
    pause_ms(500);
    return 0;
}
