// Loading on Windows: <NAME>.dll from the program's folder, else through
// the DLL search path; with --sim the simulated FTD2XX.dll from sim\ beside
// the program first, so that the library's FTD2XX.dll import resolves to it.
#include "loader.h"

#include <windows.h>

#include <cstdio>

namespace zev_tool {

namespace {

constexpr char kDriverFile[] = "FTD2XX.dll";

std::string program_dir() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text(path, n);
    const std::size_t slash = text.find_last_of("\\/");
    return slash == std::string::npos ? "." : text.substr(0, slash);
}

bool exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string error_text(DWORD code) {
    char buffer[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   buffer, sizeof buffer, nullptr);
    std::string text(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return "error " + std::to_string(code) + (text.empty() ? "" : ": " + text);
}

bool load_sim(const std::string& dir, bool wire_trace, std::string& error) {
    // sim\ beside the program in a build tree, ..\sim in a release folder
    // (x86\bin\zev.exe, x86\sim\FTD2XX.dll).
    const std::string beside = dir + "\\sim";
    const std::string release = dir + "\\..\\sim";
    const std::string sim_dir = exists(beside + "\\" + kDriverFile) ? beside : release;
    const std::string path = sim_dir + "\\" + kDriverFile;
    if (!exists(path)) {
        error = "--sim: no simulated driver at " + beside + "\\" + kDriverFile + " or " + path;
        return false;
    }
    if (wire_trace) {
        SetEnvironmentVariableA("ZEV_SIM_TRACE", "-");
    }
    // Loaded by its path first, so that it is the FTD2XX.dll the library
    // gets even when another one lies beside the program.
    SetDllDirectoryA(sim_dir.c_str());
    if (LoadLibraryA(path.c_str()) == nullptr) {
        error = "--sim: cannot load " + path + ": " + error_text(GetLastError());
        return false;
    }
    std::fprintf(stderr, "zev: using the simulated driver from %s\n", path.c_str());
    return true;
}

} // namespace

bool load_library(const LoadRequest& request, Api& api, std::string& error) {
    const std::string dir = program_dir();
    if (request.sim && !load_sim(dir, request.wire_trace, error)) {
        return false;
    }
    const std::string file = std::string(request.library->name) + ".dll";
    const std::string beside = dir + "\\" + file;
    const std::string& target = exists(beside) ? beside : file;
    HMODULE module = LoadLibraryA(target.c_str());
    if (module == nullptr) {
        const DWORD code = GetLastError();
        // A library that is there but cannot be loaded for want of a DLL it
        // imports: the driver, when that cannot be loaded either.
        const bool found =
            LoadLibraryExA(target.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE) != nullptr;
        if (code == ERROR_MOD_NOT_FOUND && found && LoadLibraryA(kDriverFile) == nullptr) {
            error = "no D2XX driver library found (libftd2xx.so / FTD2XX.dll); install the "
                    "vendor's driver, or run with --sim to use the simulated one";
        } else {
            error = "cannot load " + target + ": " + error_text(code);
        }
        return false;
    }
    const Lookup lookup = [module](const char* name) {
        return reinterpret_cast<Symbol>(GetProcAddress(module, name));
    };
    const std::vector<std::string> missing = bind_api(*request.library, lookup, api);
    if (!missing.empty()) {
        error = missing_functions_message(target, missing);
        return false;
    }
    return true;
}

} // namespace zev_tool
