/*
 * Control interface of the simulated USB serial driver.
 *
 * The simulator implements the ten driver operations of src/link/d2xx.h
 * over a list of simulated devices. A device with a unit model answers the
 * unit's whole command set; every driver call is logged per device, fault
 * switches make calls fail or replies misbehave, and every misuse of the
 * driver (a call on a handle that is not open, a command written over a
 * reply nobody read) is counted so that tests can check there was none.
 *
 * Set-up: the first call into the simulator decides. When it is a driver
 * call, the simulator reads its devices and settings from the environment
 * (ZEV_SIM_UNITS, ZEV_SIM_STATE, ZEV_SIM_TRACE, ZEV_SIM_TIMING,
 * ZEV_SIM_LATENCY_MS; sim/README.md), so that a host program that knows
 * nothing of the simulator can be tested with it. When it is a function
 * declared here, the environment is never read and the caller sets up
 * every device itself.
 *
 * Time: by default replies arrive at once and a read that asks for more
 * than has arrived waits out the read time-out in real time. With virtual
 * time switched on, the simulator keeps its own clock (sim_now_ms()) that
 * advances by SIM_POLL_COST_MS at every status call and jumps forward
 * through a read's time-out, so tests of waits and bounds run fast and
 * exactly. The clock counts microseconds inside, so that replies can take
 * the time real hardware takes (sim_set_real_timing()).
 *
 * All functions are safe to call from several threads; the simulator
 * serialises its own state with one lock and never hands out pointers into
 * it. The header compiles as C and as C++.
 */
#ifndef ZEV_SIM_SIM_H
#define ZEV_SIM_SIM_H

#include <stdint.h>

#if defined(_WIN32) && defined(ZEV_BUILDING_DRIVER)
#define SIM_API __declspec(dllexport)
#elif defined(_WIN32)
#define SIM_API __declspec(dllimport)
#elif defined(ZEV_BUILDING_DRIVER)
#define SIM_API __attribute__((visibility("default")))
#else
#define SIM_API
#endif

#define SIM_MAX_DEVICES 8
#define SIM_UNIT_ID 0x04036001u
#define SIM_UNIT_DESCRIPTION "ZERUVUVE"
/* Receive queue of one device, in bytes. */
#define SIM_QUEUE_SIZE 8192u
/* Virtual time that one status call takes. */
#define SIM_POLL_COST_MS 1u

/* The driver calls, for fault injection, parking and call counts. */
enum SimCall {
    SIM_LIST = 0, /* FT_CreateDeviceInfoList */
    SIM_INFO,     /* FT_GetDeviceInfoDetail */
    SIM_OPEN,     /* FT_Open */
    SIM_BAUD,     /* FT_SetBaudRate */
    SIM_TIMEOUTS, /* FT_SetTimeouts */
    SIM_DATA,     /* FT_SetDataCharacteristics */
    SIM_WRITE,    /* FT_Write */
    SIM_STATUS,   /* FT_GetStatus */
    SIM_READ,     /* FT_Read */
    SIM_CLOSE,    /* FT_Close */
    SIM_CALL_KINDS
};

/* Counters of one device. */
struct SimStats {
    uint32_t opens;
    uint32_t closes;
    uint32_t writes;
    uint32_t reads;
    /* Commands written while reply bytes of an earlier command were still
       queued unread: two callers' exchanges overlapped on the link. */
    uint32_t overlapped_writes;
    uint32_t log_overflowed;
};

#ifdef __cplusplus
extern "C" {
#endif

/* Removes every device, fault and log, zeroes the counters and switches
   virtual time and real timing off; a trace or state file set up from the
   environment is given up. Handles given out earlier become invalid. */
SIM_API void sim_reset(void);

/* Lists a new device (after those already listed) and returns its index.
   `unit` is the number its unit model reports; a negative `unit` makes a
   device without a unit model, which never replies. */
SIM_API int sim_add_device(uint32_t usb_id, const char* description, int unit);

/* Unit model words (only the low 16 bits are kept). */
SIM_API void sim_set_words(int dev, uint32_t direction, uint32_t output, uint32_t input);
SIM_API uint32_t sim_direction(int dev);
SIM_API uint32_t sim_output(int dev);
SIM_API void sim_set_unit(int dev, int unit);

/* 1 while the device is open. */
SIM_API int sim_is_open(int dev);
/* Number of devices that are open right now. */
SIM_API int sim_open_devices(void);

/* Copies the commands written to the device since the last clear,
   separated by a blank (e.g. "FFU/ 03O00FF/"), into `out` (`cap` bytes,
   NUL-terminated, cut to fit). Returns the length of the whole text. */
SIM_API uint32_t sim_writes(int dev, char* out, uint32_t cap);
/* Copies every driver call on the device: "open", "baud=115200",
   "timeouts=250,250", "data=8,0,0", "w=<bytes>", "r<asked>=<bytes>",
   "close", separated by blanks; a failed call ends in "!". Status polls
   are not logged. Returns the length of the whole text. */
SIM_API uint32_t sim_log(int dev, char* out, uint32_t cap);
SIM_API void sim_clear_logs(void);
SIM_API void sim_stats(int dev, struct SimStats* out);

/* Calls of `call` made since the last reset. */
SIM_API uint32_t sim_calls(int call);
/* Lets the next `skip` calls of `call` succeed, then fails the `times`
   calls after them (times 0: stop failing that call). */
SIM_API void sim_fail_call(int call, uint32_t skip, uint32_t times);

/* Misuses of the driver since the last reset: calls on a handle that is
   not open (closed, never given out, or null) and commands written over
   an unread reply. */
SIM_API uint32_t sim_misuses(void);
/* Copies a short description of the misuses seen, e.g.
   "FT_GetStatus on a closed handle". Returns the whole length. */
SIM_API uint32_t sim_misuse_log(char* out, uint32_t cap);

/* ---- faults of the units ---- */

/* The unit never replies (1) or replies again (0). */
SIM_API void sim_set_silent(int dev, int on);
/* Every reply is cut to its first `k` bytes; k < 0 switches this off. */
SIM_API void sim_cut_replies(int dev, int k);
/* Every reply byte is replaced by 'Z' (1), which is no hex digit, or the
   replies are left as they are (0). Applies after a cut. */
SIM_API void sim_set_garble(int dev, int on);
/* The reply to the next command is exactly these bytes. */
SIM_API void sim_override_next_reply(int dev, const char* bytes, uint32_t len);
/* The reply to the next command is held back until sim_release_held(). */
SIM_API void sim_hold_next_reply(int dev);
SIM_API void sim_release_held(int dev);
/* Puts bytes in the receive queue, as if the unit had sent them unasked. */
SIM_API void sim_inject(int dev, const char* bytes, uint32_t len);
/* Reply bytes become visible one at a time, one more at each status call;
   a read returns only visible bytes, as when the rest arrives too late. */
SIM_API void sim_set_trickle(int dev, int on);
/* Every reply's bytes after the first `first_bytes` arrive `ms` after the
   command (ms 0: at once, the default). */
SIM_API void sim_delay_replies(int dev, uint32_t first_bytes, uint32_t ms);
/* The unit sends without end: every status call and every read finds more
   unasked bytes queued. */
SIM_API void sim_set_streaming(int dev, int on);

/* ---- faults of the driver ---- */

/* The status call reports `extra` bytes more than are queued. */
SIM_API void sim_over_report(int dev, uint32_t extra);
/* FT_Open reports success but gives a null handle and opens nothing. */
SIM_API void sim_open_gives_null(int on);
/* The device list reports `count` more devices after the real ones, each
   an unrelated USB device. */
SIM_API void sim_phantom_devices(uint32_t count);

/* ---- parking a caller inside a driver call ---- */

/* The next call of `call`, on any device, stops on entry (before it takes
   effect) until sim_unpark(). Lets a test build an exact interleaving. */
SIM_API void sim_park_next(int call);
/* Waits until a caller is parked; 1 when one is, 0 after `timeout_ms` of
   real time. */
SIM_API int sim_wait_parked(uint32_t timeout_ms);
/* Lets the parked caller go on. */
SIM_API void sim_unpark(void);

/* ---- time ---- */

/* Switches virtual time on (1) or off (0). */
SIM_API void sim_set_virtual_time(int on);
/* Milliseconds on the simulator's clock: virtual when switched on, else
   the real monotonic clock. */
SIM_API uint64_t sim_now_ms(void);
/* Moves virtual time forward. */
SIM_API void sim_advance_ms(uint32_t ms);
/* Real timing (1): a reply arrives whole when the command and the reply
   have crossed the wire at 115200 baud with ten bits a byte and the
   bridge's latency timer of `latency_ms` has run out after that, i.e.
   (command + reply bytes) * 10 / 115200 s + latency_ms after the write,
   rounded up to the microsecond; a delay from sim_delay_replies() comes on
   top. Off (0): replies arrive at once. Works on virtual and real time. */
SIM_API void sim_set_real_timing(int on, uint32_t latency_ms);

#ifdef __cplusplus
}
#endif

#endif
