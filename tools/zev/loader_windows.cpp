// Loading on Windows: <NAME>.dll from the program's folder, else through
// the DLL search path; with --sim the simulated FTD2XX.dll from sim\ beside
// the program first, so that the library's FTD2XX.dll import resolves to it.
#include "loader.h"
#include "sim_state_file.h"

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

bool load_sim(const std::string& dir, const LoadRequest& request, std::string& error) {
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
    if (request.wire_trace) {
        SetEnvironmentVariableA("ZEV_SIM_TRACE", "-");
    }
    if (!request.sim_state.empty()) {
        SetEnvironmentVariableA("ZEV_SIM_STATE", request.sim_state.c_str());
    }
    // Loaded by its path first, so that it is the FTD2XX.dll the library
    // gets even when another one lies beside the program.
    SetDllDirectoryA(sim_dir.c_str());
    if (LoadLibraryA(path.c_str()) == nullptr) {
        error = "--sim: cannot load " + path + ": " + error_text(GetLastError());
        return false;
    }
    std::fprintf(stderr, "zev: using the simulated driver from %s%s\n", path.c_str(),
                 sim_state_note(request.sim_state).c_str());
    return true;
}

// The library file of `library` to load: beside the program, or its name
// for the DLL search path.
std::string library_target(const zev_names::Library& library) {
    const std::string file = std::string(library.name) + ".dll";
    const std::string beside = program_dir() + "\\" + file;
    return exists(beside) ? beside : file;
}

} // namespace

bool describe_library(const zev_names::Library& library, std::string& path, std::string& version,
                      std::string& error) {
    // Found as LoadLibrary would find it, but not loaded: the library needs
    // the driver to load, its version resource does not.
    const std::string target = library_target(library);
    char found[MAX_PATH];
    if (SearchPathA(nullptr, target.c_str(), nullptr, MAX_PATH, found, nullptr) == 0) {
        error = "cannot find " + target + ": " + error_text(GetLastError());
        return false;
    }
    path = found;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(found, &ignored);
    std::string data(size, '\0');
    VS_FIXEDFILEINFO* info = nullptr;
    UINT info_size = 0;
    if (size == 0 || !GetFileVersionInfoA(found, 0, size, &data[0]) ||
        !VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &info_size) ||
        info == nullptr) {
        version = "unknown (no version resource)";
        return true;
    }
    version = std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
              std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
              std::to_string(HIWORD(info->dwFileVersionLS));
    return true;
}

bool load_library(const LoadRequest& request, Api& api, std::string& error) {
    const std::string dir = program_dir();
    if (request.sim && !load_sim(dir, request, error)) {
        return false;
    }
    const std::string target = library_target(*request.library);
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
