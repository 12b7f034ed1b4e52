// The simulator's texts for the single-threaded checks of the test hosts:
// copied into a buffer of the host's own, valid until the next call.
#ifndef ZEV_TESTS_HOST_SIM_TEXT_H
#define ZEV_TESTS_HOST_SIM_TEXT_H

#include <sim.h>

inline const char* writes_of(int dev) {
    static char text[8192];
    sim_writes(dev, text, sizeof text);
    return text;
}

inline const char* log_of(int dev) {
    static char text[8192];
    sim_log(dev, text, sizeof text);
    return text;
}

inline const char* misuses_text() {
    static char text[2048];
    sim_misuse_log(text, sizeof text);
    return text;
}

#endif
