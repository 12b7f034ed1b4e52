// serve on Windows: the Modbus and HTTP libraries it is built on are
// Linux packages here, so this zev says so.
#include "run.h"

#include <cstdio>

namespace zev_tool {

Outcome run_serve(const Command&, Context&) {
    std::fprintf(stderr, "zev: serve: available in the Linux zev only\n");
    return Outcome::failed;
}

} // namespace zev_tool
