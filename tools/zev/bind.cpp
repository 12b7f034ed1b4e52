/*
 * Fills the Api table of function pointers by looking each name up through a caller-given Lookup.
 * Port functions first go through the build's zev_names::kPort table, which can map a function
 * name to a differently exported symbol; the device and out/in functions use the names stored in
 * the chosen zev_names::Library entry. Binder records every name it cannot find instead of
 * stopping at the first, so bind_api returns the whole list and missing_functions_message turns it
 * into one error line. A slot whose symbol is not found is left as it was.
 */
#include "loader.h"

#include <cstring>

namespace zev_tool {

namespace {

// The symbol a port function is exported under in this build.
const char* port_symbol(const char* function) {
    // Linear search of the port table; a function without an entry is looked up under its own
    // name.
    for (const zev_names::Port& port : zev_names::kPort) {
        if (std::strcmp(port.function, function) == 0) {
            return port.symbol;
        }
    }
    return function;
}

class Binder {
  public:
    explicit Binder(const Lookup& lookup) : lookup_(lookup) {}

    template <typename F> void port(F& slot, const char* function) {
        bind(slot, port_symbol(function), function);
    }
    template <typename F> void plain(F& slot, const char* name) { bind(slot, name, name); }

    std::vector<std::string> missing;

  private:
    template <typename F> void bind(F& slot, const char* symbol, const char* function) {
        const Symbol found = lookup_(symbol);
        if (found == nullptr) {
            // The message names the symbol in brackets only when it differs from the function
            // name.
            missing.push_back(std::strcmp(symbol, function) == 0
                                  ? std::string(function)
                                  : std::string(function) + " (" + symbol + ")");
            return;
        }
        // The slot's own type decides the signature the found symbol is called with.
        slot = reinterpret_cast<F>(found);
    }

    // Held by reference, so the Lookup must outlive the Binder; bind_api keeps both within one
    // call.
    const Lookup& lookup_;
};

} // namespace

std::vector<std::string> bind_api(const zev_names::Library& library, const Lookup& lookup,
                                  Api& api) {
    Binder b(lookup);
    b.port(api.open, "zuzovEraVeOpen");
    b.port(api.close, "zuzovEraVeClose");
    b.port(api.dir, "zuzovEraVeDir");
    b.port(api.dir_high, "zuzovEraVeDirH");
    b.port(api.dir_low, "zuzovEraVeDirL");
    b.port(api.write, "zuzovEraVeWrite");
    b.port(api.write_high, "zuzovEraVeWriteH");
    b.port(api.write_low, "zuzovEraVeWriteL");
    b.port(api.read, "zuzovEraVeRead");
    b.port(api.read_high, "zuzovEraVeReadH");
    b.port(api.read_low, "zuzovEraVeReadL");
    b.port(api.readback, "zuzovEraVeReadback");
    b.port(api.unitid, "zuzovEraVeUnitID");
    b.port(api.bit, "zuzovEraVeBit");
    b.plain(api.device_open, library.device_open);
    b.plain(api.device_close, library.device_close);
    api.has_channel = library.has_channel;
    api.library = &library;
    // A library with channels binds the channel-taking out/in, one without binds the plain forms,
    // both under the library's out and in names, so only one of the two pairs is set.
    if (library.has_channel) {
        b.plain(api.out, library.out);
        b.plain(api.in, library.in);
    } else {
        b.plain(api.out_plain, library.out);
        b.plain(api.in_plain, library.in);
    }
#if !defined(_WIN32)
    // Optional: a library without them still works, with fewer words.
    api.why = reinterpret_cast<decltype(api.why)>(lookup("zuzovEraVeWhy"));
    api.scan = reinterpret_cast<decltype(api.scan)>(lookup("zuzovEraVeScan"));
#endif
    return b.missing;
}

std::string missing_functions_message(const std::string& file,
                                      const std::vector<std::string>& missing) {
    // The 18 are the 14 port functions, the two device functions and one out/in pair that bind_api
    // asks Binder for.
    std::string text = file + " lacks " + std::to_string(missing.size()) + " of the 18 functions (";
    for (std::size_t i = 0; i < missing.size(); ++i) {
        text += (i > 0 ? ", " : "") + missing[i];
    }
    return text + "): is it the library of that name, of this version?";
}

} // namespace zev_tool
