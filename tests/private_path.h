// Paths private to one test process: <temp_folder()>/zev-<kind>.<program>.<pid>.<n>.
// Every ctest entry of a GoogleTest program is a process of its own, so the
// program and the process id name the test. A test killed at its time-out
// cannot remove what it made; the next private_path() in any test process
// removes every such path whose process is gone, and a new run never meets
// an old path, as its process id is its own.
#ifndef ZEV_TESTS_PRIVATE_PATH_H
#define ZEV_TESTS_PRIVATE_PATH_H

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace zev_test {

// $TMPDIR when set; else memory (/dev/shm) where there is one, as the
// trees of thousands of small files the tests make take seconds on a busy
// disk; else /tmp.
inline std::filesystem::path temp_folder() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && tmp[0] != '\0') {
        return tmp;
    }
    if (access("/dev/shm", W_OK | X_OK) == 0) {
        return "/dev/shm";
    }
    return "/tmp";
}

// The process id in a name of this scheme, or 0 when it is not one.
inline pid_t owner_of(const std::string& name) {
    const auto is_number = [](const std::string& s) {
        return !s.empty() && s.size() < 10 &&
               s.find_first_not_of("0123456789") == std::string::npos;
    };
    const size_t last = name.rfind('.');
    if (name.compare(0, 4, "zev-") != 0 || last == std::string::npos || last == 0 ||
        !is_number(name.substr(last + 1))) {
        return 0;
    }
    const size_t before = name.rfind('.', last - 1);
    if (before == std::string::npos || name.find('.') == before) {
        return 0;
    }
    const std::string pid = name.substr(before + 1, last - before - 1);
    return is_number(pid) ? static_cast<pid_t>(std::stol(pid)) : 0;
}

// Removes the private paths of processes that are gone.
inline void remove_stale_paths() {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::directory_iterator it(temp_folder(), ec), end; !ec && it != end; it.increment(ec)) {
        const pid_t owner = owner_of(it->path().filename().string());
        if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
}

// A new private path of this process (not created; anything already there,
// left by a dead process of the same id, is removed).
inline std::filesystem::path private_path(const std::string& kind) {
    static unsigned serial = 0;
    remove_stale_paths();
    const std::string name = "zev-" + kind + "." + program_invocation_short_name + "." +
                             std::to_string(getpid()) + "." + std::to_string(++serial);
    const std::filesystem::path path = temp_folder() / name;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    return path;
}

} // namespace zev_test

#endif
