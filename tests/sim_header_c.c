/* The simulator's control interface compiles as C, for hosts written in C
   that test themselves against the simulated driver. */
#include <sim.h>

int sim_header_compiles_as_c(void) {
    struct SimStats stats;
    char text[16];
    sim_stats(0, &stats);
    return (int)sim_writes(0, text, sizeof text) + (int)stats.opens;
}
