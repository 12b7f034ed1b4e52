/*
 * zuzovEraVe.h - driver library for USB parallel-I/O units.
 *
 * A unit has a 16-bit port (high byte bits 8..15, low byte bits 0..7) with a
 * direction word, an output word and an input word, and answers to a unit
 * number 0..255. Open a unit by its number, drive it, close it.
 *
 * Rules every caller can rely on:
 *
 *  - Port functions (zuzovEraVe...) return 1 for success and 0 for failure.
 *    Plug-in functions (<Library>_Device_Open, _Out, _In) return 0 for
 *    success and 1 for failure; <Library>_Device_Close returns nothing.
 *    On Linux, zuzovEraVeWhy says why a call on a unit failed (below).
 *  - Arguments are checked before anything is sent: a refused call causes
 *    no USB traffic at all, and a read that fails leaves the caller's
 *    variable untouched.
 *  - Every call is synchronous and returns when the unit's reply has been
 *    read. A unit that does not answer makes the call fail after about half
 *    a second (ZEV_REPLY_WAIT_LIMIT_MS per exchange); no call waits forever.
 *    Whatever the driver and the unit do, provided each driver call keeps
 *    its own time-outs, a call ends within its bound (ZEV_EXCHANGE_LIMIT_MS
 *    per exchange):
 *      zuzovEraVeDir ... zuzovEraVeUnitID, <Library>_In: one exchange;
 *      zuzovEraVeBit, <Library>_Out: two exchanges;
 *      zuzovEraVeOpen: one exchange per probed device (devices that match
 *      the unit's USB ID and description), at most ZEV_MAX_LISTED_DEVICES
 *      devices looked at; <Library>_Device_Open: that plus one exchange;
 *      zuzovEraVeClose, <Library>_Device_Close: no exchange.
 *    A call waiting for a lock first waits for the calls queued before it.
 *  - Bytes left on a link by an earlier call that gave up are discarded
 *    before the next command, so a link that fell out of step recovers. A
 *    link that keeps sending so that its queue cannot be emptied within the
 *    wait limit makes the call fail.
 *  - Thread safety: every function may be called from any thread. Calls on
 *    one unit run one at a time, in the order they arrive (zuzovEraVeBit's
 *    read-back and write included, and open and close of that unit);
 *    calls on different open units do not wait for each other. Opens run
 *    one at a time, in the order they arrive.
 *  - The library keeps no state but the table of open units. Units still
 *    open when the library is unloaded are not closed.
 *
 * On 32-bit Windows every export uses the standard-call convention, and
 * zev_ulong is unsigned long; on other builds it is a 32-bit unsigned
 * integer. Port words, unit numbers and read results are 32-bit everywhere.
 */
#ifndef ZUZOVERAVE_H
#define ZUZOVERAVE_H

#if defined(_WIN32)
typedef unsigned long zev_ulong;
#else
typedef unsigned int zev_ulong;
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define ZEV_CALL __stdcall
#else
#define ZEV_CALL
#endif

/* ZEV_API marks the port functions; ZEV_PLUGIN_API the plug-in functions,
   which the 32-bit Windows build exports under their plain names (without
   the stdcall "_" and "@N") by linker options instead (cmake/WinAbi.cmake,
   from tools/winabi.py). */
#if defined(ZEV_BUILDING_LIBRARY)
#if defined(_WIN32)
#define ZEV_API __declspec(dllexport)
#if defined(_WIN64)
#define ZEV_PLUGIN_API __declspec(dllexport)
#else
#define ZEV_PLUGIN_API
#endif
#else
#define ZEV_API __attribute__((visibility("default")))
#define ZEV_PLUGIN_API __attribute__((visibility("default")))
#endif
#elif defined(_WIN32) && !defined(ZEV_NO_DLLIMPORT)
#define ZEV_API __declspec(dllimport)
#define ZEV_PLUGIN_API __declspec(dllimport)
#else
#define ZEV_API
#define ZEV_PLUGIN_API
#endif

/* The version of the libraries and of this header. */
#define ZEV_VERSION_MAJOR 1
#define ZEV_VERSION_MINOR 0
#define ZEV_VERSION_PATCH 0

/* Highest unit number plus one. */
#define ZEV_UNIT_COUNT 256u
/* How long one exchange drains stale bytes and waits for its reply, in all,
   before it fails; counted from the first look at the link that finds the
   exchange has to wait. */
#define ZEV_REPLY_WAIT_LIMIT_MS 500u
/* The driver's read and write time-outs set on every link. */
#define ZEV_DRIVER_TIMEOUT_MS 250u
/* The longest one exchange takes: the wait limit, plus a drain read, the
   command write and the reply read each running out their time-out. */
#define ZEV_EXCHANGE_LIMIT_MS (ZEV_REPLY_WAIT_LIMIT_MS + 3u * ZEV_DRIVER_TIMEOUT_MS)
/* Discovery looks at no more devices than this, whatever count the driver
   reports. */
#define ZEV_MAX_LISTED_DEVICES 1024u

/* ---- The port functions ----

   Their names in the libraries: on Windows the MSVC C++ decorated names
   (?zuzovEraVeOpen@@YGHK@Z), which a C++ host built with MSVC or clang
   links directly; a C host, or a MinGW host (whose C++ names are made
   differently), links their C names, which the import libraries map to
   the decorated exports. On Linux the libraries export both the C++ and
   the C names. */
#if defined(__cplusplus) && defined(_WIN32) && !defined(_MSC_VER)
#define ZEV_PORT_C_NAMES 1
extern "C" {
#endif

/* ---- Opening and closing ---- */

/** Finds the attached unit that reports number `unit` and keeps its link.
    Devices that are not units, or that the driver refuses to open, are
    skipped. A link already held for `unit` is closed when it is replaced.
    Returns 1 when found, 0 otherwise (always 0 for unit >= 256). */
ZEV_API int ZEV_CALL zuzovEraVeOpen(zev_ulong unit);

/** Closes the link of `unit` without sending anything to the unit.
    Returns 1 when a link was held and the driver closed it, else 0. */
ZEV_API int ZEV_CALL zuzovEraVeClose(zev_ulong unit);

/* ---- Port operations on an open unit ---- */

/** Sets the direction word (all digits of `dir` are sent). */
ZEV_API int ZEV_CALL zuzovEraVeDir(zev_ulong unit, zev_ulong dir);
/** Sets the direction high byte; `dir` must be 0..255. */
ZEV_API int ZEV_CALL zuzovEraVeDirH(zev_ulong unit, zev_ulong dir);
/** Sets the direction low byte; `dir` must be 0..255. */
ZEV_API int ZEV_CALL zuzovEraVeDirL(zev_ulong unit, zev_ulong dir);

/** Writes the output word (all digits of `out` are sent). */
ZEV_API int ZEV_CALL zuzovEraVeWrite(zev_ulong unit, zev_ulong out);
/** Writes the output high byte; `out` must be 0..255. */
ZEV_API int ZEV_CALL zuzovEraVeWriteH(zev_ulong unit, zev_ulong out);
/** Writes the output low byte; `out` must be 0..255. */
ZEV_API int ZEV_CALL zuzovEraVeWriteL(zev_ulong unit, zev_ulong out);

/** Reads the input word into *v. */
ZEV_API int ZEV_CALL zuzovEraVeRead(zev_ulong unit, zev_ulong* v);
/** Reads bits 8..15 of the input word into *v, as 0..255. */
ZEV_API int ZEV_CALL zuzovEraVeReadH(zev_ulong unit, zev_ulong* v);
/** Reads bits 0..7 of the input word into *v, as 0..255. */
ZEV_API int ZEV_CALL zuzovEraVeReadL(zev_ulong unit, zev_ulong* v);
/** Reads the output word back from the unit into *v. */
ZEV_API int ZEV_CALL zuzovEraVeReadback(zev_ulong unit, zev_ulong* v);
/** Asks the unit for the number it reports and stores it in *v as given. */
ZEV_API int ZEV_CALL zuzovEraVeUnitID(zev_ulong unit, zev_ulong* v);

/** Sets (`on` != 0) or clears output bit `bit` (0..15) by reading the
    output word back and writing it again with that bit changed. */
ZEV_API int ZEV_CALL zuzovEraVeBit(zev_ulong unit, zev_ulong bit, int on);

#if defined(ZEV_PORT_C_NAMES)
}
#endif

/* ---- Why a call failed (reason numbers) ----

   The reasons the Linux libraries record (below) and zev reports. */
#define ZEV_WHY_NONE 0          /* no failure recorded; in a scan: a unit answered */
#define ZEV_WHY_NO_UNIT 1       /* no attached device reports that number */
#define ZEV_WHY_BUSY 2          /* a unit's device is held by another program or handle */
#define ZEV_WHY_NOT_PERMITTED 3 /* the system refused to open a unit's device (port says which) */
#define ZEV_WHY_SILENT 4        /* no reply within the wait limit */
#define ZEV_WHY_NOT_A_NUMBER 5  /* a reply held no number (or no unit number) */
#define ZEV_WHY_FLOODED 6       /* the link kept sending: stale bytes could not be cleared */
#define ZEV_WHY_DEVICE_GONE 7   /* the device went away (unplugged) */
#define ZEV_WHY_DRIVER_FAILED 8 /* the driver reported a failure */
#define ZEV_WHY_REFUSED 9       /* an argument out of range: nothing was sent */
#define ZEV_WHY_NOT_OPEN 10     /* the unit is not open */
#define ZEV_WHY_FOREIGN 11      /* in a scan: a listed device that is not a unit */

#if !defined(_WIN32)

/* ---- Linux only: the reason of a failure, and a scan of every device ----

   The Windows DLLs do not have these exports (they keep exactly their
   eighteen). */

#ifdef __cplusplus
extern "C" {
#endif

/** What a failure was: a ZEV_WHY_* reason, the system's error number
    (errno) where there is one, else 0, and the device concerned (a tty
    path such as /dev/ttyUSB0, or "D2XX <index> (serial ..., location
    ...)"), NUL-terminated, empty when none is. */
typedef struct zev_why {
    int reason;
    int error;
    char port[96];
} zev_why;

/** Why the last failed call on `unit` failed (zuzovEraVeOpen included),
    read under the unit's lock. Another thread's failed call on the same
    unit may have replaced the reason of yours. A unit of 256 or more is
    always refused: ZEV_WHY_REFUSED. Fills *why when not null and returns
    its reason; ZEV_WHY_NONE when no call on the unit has failed. */
ZEV_API int zuzovEraVeWhy(zev_ulong unit, zev_why* why);

/** Why the last zuzovEraVeOpen that found nothing found nothing:
    ZEV_WHY_NOT_PERMITTED or ZEV_WHY_BUSY (a unit device that could not be
    opened, its port given; the unit may be behind it), ZEV_WHY_NO_UNIT,
    or ZEV_WHY_DRIVER_FAILED. ZEV_WHY_NONE after an open that succeeded. */
ZEV_API int zuzovEraVeWhyDiscovery(zev_why* why);

/** One listed device, as zuzovEraVeScan reports it. */
typedef struct zev_device {
    char port[96];        /* where it is attached (as in zev_why) */
    char description[64]; /* the USB product description */
    unsigned int usb_id;  /* vendor in the upper 16 bits, product in the lower */
    int unit;             /* the number its unit reported, 0..255; -1 when none */
    int reason;           /* ZEV_WHY_NONE when a unit answered; else ZEV_WHY_FOREIGN,
                             _BUSY, _NOT_PERMITTED, _SILENT, _NOT_A_NUMBER, ... */
    int error;            /* the system's error number of a failed open, else 0 */
} zev_device;

typedef void (*zev_device_fn)(const zev_device* device, void* context);

/** Looks at every attached device once, in discovery's order: each unit
    device is opened, asked for its number once and closed again; other
    devices are reported as foreign without being opened. `each` is called
    with `context` for every device as soon as it has been looked at (the
    device is valid during the call only); opens wait until the scan ends,
    so `each` must not open units. Devices of units held open report busy.
    Returns the number of units that answered, or -1 when a driver could
    not list its devices. Each unit device takes one exchange. */
ZEV_API int zuzovEraVeScan(zev_device_fn each, void* context);

#ifdef __cplusplus
}
#endif

#endif /* !_WIN32 */

/* ---- Plug-in interface: each library exports the four functions named
   after its own file ---- */

#ifdef __cplusplus
extern "C" {
#endif

/* ZUVIVID: units 0..3, one channel (bit 0). */
ZEV_PLUGIN_API short ZEV_CALL Zuvivid_Device_Open(short unit);
ZEV_PLUGIN_API void ZEV_CALL Zuvivid_Device_Close(short unit);
ZEV_PLUGIN_API short ZEV_CALL Zuvivid_Out(short unit, char value);
ZEV_PLUGIN_API short ZEV_CALL Zuvivid_In(short unit, char* value);

/* DIDOVUR6: units 0..15, channel n is bit n. */
ZEV_PLUGIN_API short ZEV_CALL Didovur6_Device_Open(short unit);
ZEV_PLUGIN_API void ZEV_CALL Didovur6_Device_Close(short unit);
ZEV_PLUGIN_API short ZEV_CALL Didovur6_Out(short unit, char channel, char value);
ZEV_PLUGIN_API short ZEV_CALL Didovur6_In(short unit, char channel, char* value);

/* DADADAZ4: units 0..15, channel n is bit n + 1 (channel 255 is bit 0). */
ZEV_PLUGIN_API short ZEV_CALL Dadadaz4_Device_Open(short unit);
ZEV_PLUGIN_API void ZEV_CALL Dadadaz4_Device_Close(short unit);
ZEV_PLUGIN_API short ZEV_CALL Dadadaz4_Out(short unit, char channel, char value);
ZEV_PLUGIN_API short ZEV_CALL Dadadaz4_In(short unit, char channel, char* value);

#ifdef __cplusplus
}
#endif

#endif /* ZUZOVERAVE_H */
