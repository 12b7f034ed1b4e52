// A C++ host of the installed library through zuzovEraVe.hpp: unit 1 of
// the simulated driver's default set reports the input word 0x1A2B.
#include <zuzovEraVe.hpp>

#include <cstdio>

int main() {
    auto unit = zev::Unit::open(1);
    if (!unit) {
        std::printf("consumer_cpp: unit 1 not found\n");
        return 1;
    }
    const bool ok = unit->read() == 0x1A2Bu && unit->bit(3, true) && unit->readback() == 0x0008u;
    std::printf("consumer_cpp: %s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
