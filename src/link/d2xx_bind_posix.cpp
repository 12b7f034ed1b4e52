// The D2XX operations of the Linux libraries: the driver library
// (libftd2xx.so, the vendor's or the simulated one) is looked for with the
// system's loader on first use. Without it the libraries still load, and
// the D2XX transport simply lists no device.
#include "d2xx_bound.h"

#include <dlfcn.h>

namespace zev::d2xx {

namespace {

// Zero-initialised: not yet looked for. Written once (with g_bound), under
// the discovery lock, before any link exists; read afterwards only by calls
// on links.
int g_state; // 0: not looked for, 1: bound, 2: absent

template <typename F> bool bind(void* library, const char* name, F* fn) {
    *fn = reinterpret_cast<F>(dlsym(library, name));
    return *fn != nullptr;
}

} // namespace

bool available() {
    if (__atomic_load_n(&g_state, __ATOMIC_ACQUIRE) == 0) {
        void* library = dlopen("libftd2xx.so", RTLD_NOW | RTLD_LOCAL);
        Api api{};
        const bool ok =
            library != nullptr &&
            bind_all([library](const char* name, auto* fn) { return bind(library, name, fn); },
                     &api);
        if (ok) {
            g_bound = api;
        }
        __atomic_store_n(&g_state, ok ? 1 : 2, __ATOMIC_RELEASE);
    }
    return __atomic_load_n(&g_state, __ATOMIC_ACQUIRE) == 1;
}

} // namespace zev::d2xx
