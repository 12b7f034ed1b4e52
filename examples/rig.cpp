// rig.cpp - the same small test rig in C++17 with zev::Unit, which closes
// the unit when it goes out of scope.
//
// Build it against an installed tree or the Debian packages:
//
//     c++ -std=c++17 -o rig_cpp rig.cpp $(pkg-config --cflags --libs zuzovEraVe)
//
// or with CMake (CMakeLists.txt beside this file). Run it against the
// simulated units:
//
//     LD_LIBRARY_PATH=/usr/lib/zuzovEraVe/sim ./rig_cpp 1
#include <zuzovEraVe.hpp>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const uint32_t number = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 0)) : 1;
    auto unit = zev::Unit::open(number);
    if (!unit) {
        std::fprintf(stderr, "rig: unit %u not found\n", number);
        return 1;
    }
    std::printf("unit %u open\n", number);
    if (!unit->dir(0x00FF) || !unit->write(0x0012)) { // bits 0-7 outputs, 8-15 inputs
        std::fprintf(stderr, "rig: dir or write on unit %u failed\n", number);
        return 1;
    }
    auto outputs = unit->readback();
    if (!outputs) {
        std::fprintf(stderr, "rig: readback on unit %u failed\n", number);
        return 1;
    }
    std::printf("outputs 0x%04X\n", *outputs);
    if (!unit->bit(5, true) || !(outputs = unit->readback())) {
        std::fprintf(stderr, "rig: bit on unit %u failed\n", number);
        return 1;
    }
    std::printf("bit 5 on: outputs 0x%04X\n", *outputs);
    auto inputs = unit->read();
    if (!inputs) {
        std::fprintf(stderr, "rig: read on unit %u failed\n", number);
        return 1;
    }
    std::printf("inputs 0x%04X\n", *inputs);
    if (!unit->close()) {
        std::fprintf(stderr, "rig: close on unit %u failed\n", number);
        return 1;
    }
    std::printf("unit %u closed\n", number);
    return 0;
}
