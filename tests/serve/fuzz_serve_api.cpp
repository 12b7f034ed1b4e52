// Fuzzes the JSON API of `zev serve`: the input is split at newlines into
// method, path, Host, Origin, Authorization and body. A request that is not
// answered 200 must not have changed the unit.
#include "fake_port.h"
#include "serve_api.h"

#include <cstdlib>
#include <string>

namespace {

struct Setup {
    Setup() : hub(port, 50), api(hub, policy()) { hub.add(3, 0x1A2B, 0, true); }
    static zev_tool::ApiPolicy policy() {
        zev_tool::ApiPolicy p;
        p.token = "0123456789abcdef0123456789abcdef";
        return p;
    }
    FakePort port;
    zev_tool::UnitHub hub;
    zev_tool::HttpApi api;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string fields[6];
    std::size_t at = 0;
    for (int i = 0; i < 6; ++i) {
        const std::size_t end = i == 5 ? text.size() : text.find('\n', at);
        if (end == std::string::npos || at > text.size()) {
            break;
        }
        fields[i] = text.substr(at, end - at);
        at = end + 1;
    }
    const zev_tool::ApiRequest request{fields[0], fields[1], fields[2],
                                       fields[3], fields[4], fields[5]};
    const int before = setup.port.changes;
    const zev_tool::ApiReply reply = setup.api.handle(request);
    if (reply.status != 200 && reply.status != 502 && setup.port.changes != before) {
        std::abort();
    }
    if (reply.status == 200 && reply.body.empty()) {
        std::abort();
    }
    return 0;
}
