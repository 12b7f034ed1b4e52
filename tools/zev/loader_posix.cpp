// Loading natively: lib<name>.so beside the program (a build tree), or
// lib<name>.so.1 in ../lib (an installed tree), else wherever the dynamic
// loader finds it; with --sim the simulated driver first, from sim/ beside
// the program or ../lib/zuzovEraVe/sim, so that the library's libftd2xx.so
// resolves to it.
#include "loader.h"
#include "sim_state_file.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace zev_tool {

namespace {

constexpr char kDriverFile[] = "libftd2xx.so";

std::string program_dir() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return ".";
    }
    std::string text(path, static_cast<std::size_t>(n));
    const std::size_t slash = text.rfind('/');
    return slash == std::string::npos ? "." : text.substr(0, slash);
}

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

std::string lower(const char* name) {
    std::string text;
    for (const char* p = name; *p != '\0'; ++p) {
        text += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    }
    return text;
}

std::string last_error() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown error";
}

bool load_sim(const std::string& dir, const LoadRequest& request, std::string& error) {
    const std::string build_tree = dir + "/sim/" + kDriverFile;
    const std::string installed = dir + "/../lib/zuzovEraVe/sim/" + kDriverFile;
    const std::string path = exists(build_tree) ? build_tree : installed;
    if (!exists(path)) {
        error = "--sim: no simulated driver at " + build_tree + " or " + installed;
        return false;
    }
    if (request.wire_trace) {
        setenv("ZEV_SIM_TRACE", "-", 1);
    }
    if (!request.sim_state.empty()) {
        setenv("ZEV_SIM_STATE", request.sim_state.c_str(), 1);
    }
    if (dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr) {
        error = "--sim: cannot load " + path + ": " + last_error();
        return false;
    }
    std::fprintf(stderr, "zev: using the simulated driver from %s%s\n", path.c_str(),
                 sim_state_note(request.sim_state).c_str());
    return true;
}

// The library file of `library` to load: beside the program, in ../lib, or
// its bare name for the system's loader.
std::string library_target(const zev_names::Library& library) {
    const std::string dir = program_dir();
    const std::string file = "lib" + lower(library.name) + ".so";
    const std::string beside = dir + "/" + file;
    const std::string installed = dir + "/../lib/" + file + ".1";
    return exists(beside) ? beside : exists(installed) ? installed : file;
}

} // namespace

bool describe_library(const zev_names::Library& library, std::string& path, std::string& version,
                      std::string& error) {
    const std::string target = library_target(library);
    // Loaded lazily, without binding anything: the libraries look for the
    // driver only when first used.
    void* handle = dlopen(target.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        error = "cannot load " + target + ": " + last_error();
        return false;
    }
    link_map* map = nullptr;
    std::string loaded = target;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr) {
        loaded = map->l_name;
    }
    dlclose(handle);
    // The file itself, not its links: libx.so -> libx.so.1 -> libx.so.1.0.0.
    char real[PATH_MAX];
    path = realpath(loaded.c_str(), real) != nullptr ? real : loaded;
    const std::size_t so = path.rfind(".so.");
    version = so == std::string::npos ? "unknown" : path.substr(so + 4);
    return true;
}

bool load_library(const LoadRequest& request, Api& api, std::string& error) {
    const std::string dir = program_dir();
    if (request.sim && !load_sim(dir, request, error)) {
        return false;
    }
    const std::string target = library_target(*request.library);
    void* handle = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const std::string why = last_error();
        // The loader names the file it could not find: the driver, when the
        // library itself was found.
        const bool driver_missing = why.rfind(std::string(kDriverFile) + ":", 0) == 0 &&
                                    why.find("cannot open shared object file") != std::string::npos;
        if (driver_missing) {
            error = "no D2XX driver library found (libftd2xx.so / FTD2XX.dll); install the "
                    "vendor's driver, or run with --sim to use the simulated one";
        } else {
            error = "cannot load " + target + ": " + why;
        }
        return false;
    }
    if (!request.sim) {
        // The library looks for the driver itself when a unit is opened
        // and, without it, reaches only units on the kernel's tty devices:
        // say so once, so that "not found" has its likely reason beside it.
        void* driver = dlopen(kDriverFile, RTLD_LAZY | RTLD_LOCAL);
        if (driver == nullptr) {
            std::fprintf(stderr,
                         "zev: no D2XX driver library found (libftd2xx.so): only units on the "
                         "kernel's serial devices (/dev/ttyUSB*) can be reached; install the "
                         "vendor's driver, or run with --sim to use the simulated one\n");
        } else {
            dlclose(driver);
        }
    }
    const Lookup lookup = [handle](const char* name) {
        return reinterpret_cast<Symbol>(dlsym(handle, name));
    };
    const std::vector<std::string> missing = bind_api(*request.library, lookup, api);
    if (!missing.empty()) {
        error = missing_functions_message(target, missing);
        return false;
    }
    return true;
}

} // namespace zev_tool
