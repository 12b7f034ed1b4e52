// ZuzovEraVe.cs - the zuzovEraVe driver libraries for .NET and Mono.
//
// One source file: add it to your project. The library is loaded at run
// time and its functions bound by name: the C names on Linux, the MSVC
// decorated names on Windows (stdcall in 32-bit processes), so one build of
// your program runs on every platform.
//
//     using (var unit = ZuzovEraVe.Unit.Open(3)) {   // closed by Dispose
//         unit.Dir(0x00FF);
//         unit.Write(0x0012);
//         Console.WriteLine(unit.Read());
//     }
//
// Every argument is checked before anything reaches the library: numbers
// are taken as long, so a negative or too large value is refused with
// ArgumentOutOfRangeException naming the argument, its value and its range,
// and nothing is sent (bools, floating-point values, strings and null do not
// compile). Words are 0..0xFFFF; Dir and Write take raw: true for the
// library's whole 32-bit range. A call that the library reports failed
// throws UnitException, whose message names the call and the unit and says
// why (on Linux from the library; elsewhere "no reply or no such unit"); a
// call on a closed unit throws ObjectDisposedException. Library.Default is
// DIDOVUR6 in a 32-bit process and DADADAZ4 in a 64-bit one; Library.Load
// picks another variant or file.
using System;
using System.Runtime.InteropServices;

namespace ZuzovEraVe
{
    /// <summary>A library call failed: no unit, no reply. The message says
    /// why; so does <see cref="Reason"/> where it is known.</summary>
    public class UnitException : Exception
    {
        public string Call { get; }
        public uint Unit { get; }
        /// <summary>"no-unit", "busy", "not-permitted", "silent", "not-a-number",
        /// "flooded", "device-gone", "driver-failed", "refused" or "not-open" where the
        /// library says (Linux); null where it does not (the Windows DLLs).</summary>
        public string Reason { get; }
        /// <summary>The system's error number, 0 for none.</summary>
        public int Error { get; }
        /// <summary>The device concerned (a tty path, or a D2XX index, serial number
        /// and location), empty for none.</summary>
        public string Port { get; }

        public UnitException(string call, uint unit)
            : this(call, unit, null, "no reply or no such unit", 0, "") { }

        public UnitException(string call, uint unit, string reason, string why, int error,
                             string port)
            : base(call + " on unit " + unit + " failed: " + why)
        {
            Call = call;
            Unit = unit;
            Reason = reason;
            Error = error;
            Port = port;
        }
    }

    /// <summary>The three libraries.</summary>
    public enum Variant { Zuvivid, Didovur6, Dadadaz4 }

    /// <summary>The checks of the arguments, one per kind: each returns the
    /// value as the library takes it, or throws ArgumentOutOfRangeException
    /// naming the call, the argument, its value and its range.</summary>
    internal static class Args
    {
        public const long WordMax = 0xFFFF;
        public const long RawWordMax = 0xFFFFFFFF;

        private static long InRange(string call, string name, long value, long highest, bool hex,
                                    string hint = "")
        {
            if (value >= 0 && value <= highest)
                return value;
            string shown = hex && value >= 0 ? value + " (0x" + value.ToString("X") + ")" : value.ToString();
            string range = hex ? "0..0x" + highest.ToString("X") : "0.." + highest;
            throw new ArgumentOutOfRangeException(name, value,
                call + ": " + name + " " + shown + " is out of range " + range + hint);
        }

        public static uint Unit(string call, long value, int highest = 255)
        {
            return (uint)InRange(call, "unit", value, highest, false);
        }

        public static uint Word(string call, long value, bool raw)
        {
            if (raw)
                return (uint)InRange(call, "word", value, RawWordMax, true);
            string hint = value > WordMax && value <= RawWordMax ? " (raw: true sends up to 0xFFFFFFFF)" : "";
            return (uint)InRange(call, "word", value, WordMax, true, hint);
        }

        public static uint Byte(string call, long value)
        {
            return (uint)InRange(call, "byte", value, 255, false);
        }

        public static uint Bit(string call, long value)
        {
            return (uint)InRange(call, "bit", value, 15, false);
        }

        public static byte Channel(string call, long value, int highest)
        {
            return (byte)InRange(call, "channel", value, highest, false);
        }

        public static byte Switch(string call, long value)
        {
            return (byte)InRange(call, "value", value, 1, false);
        }
    }

    /// <summary>One loaded library and its bound functions.</summary>
    public sealed class Library
    {
        /// <summary>The version of this binding, the same as the libraries'.</summary>
        public const string BindingVersion = "1.0.0";

        // The port functions. The value arguments are 32-bit everywhere.
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        private delegate int UnitFnStd(uint unit);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        private delegate int ValueFnStd(uint unit, uint value);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        private delegate int ReadFnStd(uint unit, out uint value);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        private delegate int BitFnStd(uint unit, uint bit, int on);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        private delegate short PluginUnitFnStd(short unit);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        private delegate void PluginCloseFnStd(short unit);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        private delegate short PluginOutFnStd(short unit, byte channel, byte value);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        private delegate short PluginOut1FnStd(short unit, byte value);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        private delegate short PluginInFnStd(short unit, byte channel, out byte value);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        private delegate short PluginIn1FnStd(short unit, out byte value);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        private delegate int UnitFn(uint unit);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        private delegate int ValueFn(uint unit, uint value);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        private delegate int ReadFn(uint unit, out uint value);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        private delegate int BitFn(uint unit, uint bit, int on);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        private delegate short PluginUnitFn(short unit);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        private delegate void PluginCloseFn(short unit);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        private delegate short PluginOutFn(short unit, byte channel, byte value);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        private delegate short PluginOut1Fn(short unit, byte value);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        private delegate short PluginInFn(short unit, byte channel, out byte value);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        private delegate short PluginIn1Fn(short unit, out byte value);

        // ---- platform loaders ----

        // Linux only: why a call failed (zuzovEraVeWhy).
        [StructLayout(LayoutKind.Sequential)]
        private struct Why
        {
            public int Reason;
            public int Error;
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = 96)]
            public byte[] Port;
        }
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        private delegate int WhyFn(uint unit, ref Why why);

        private const string PermissionAdvice =
            "add yourself to the group that owns it (sudo usermod -aG dialout $USER, or " +
            "plugdev with the udev rule udev/60-zuzovEraVe.rules installed in " +
            "/etc/udev/rules.d) and log in again";

        // The libraries' reason numbers (ZEV_WHY_* in zuzovEraVe.h), their names and
        // what they mean ({0} unit, {1} port, {2} the system's error text);
        // tests/reason_tables.py checks them against the header.
        private static readonly string[,] Reasons = {
            { null, null },
            { "no-unit", "no unit answers to number {0}" },
            { "busy", "no unit answers to number {0}, but the unit device {1} is busy: " +
                      "another program or handle holds it, and unit {0} may be behind it" },
            { "not-permitted", "no unit answers to number {0}, but the unit device {1} may " +
                               "not be opened ({2}): " + PermissionAdvice },
            { "silent", "the unit did not reply in time" },
            { "not-a-number", "the unit's reply held no number" },
            { "flooded", "the link keeps sending: its stale bytes could not be cleared in time" },
            { "device-gone", "the unit's device went away (unplugged?)" },
            { "driver-failed", "the driver reported a failure" },
            { "refused", "the library refused an argument (nothing was sent)" },
            { "not-open", "the unit is not open" },
        };

        private static class Posix
        {
            [DllImport("libdl.so.2")]
            public static extern IntPtr dlopen(string file, int mode);
            [DllImport("libdl.so.2")]
            public static extern IntPtr dlsym(IntPtr handle, string name);
            [DllImport("libdl.so.2")]
            public static extern IntPtr dlerror();
            [DllImport("libc.so.6")]
            public static extern IntPtr strerror(int error);
        }

        private static class Win
        {
            [DllImport("kernel32", SetLastError = true, CharSet = CharSet.Ansi)]
            public static extern IntPtr LoadLibraryA(string file);
            [DllImport("kernel32", CharSet = CharSet.Ansi)]
            public static extern IntPtr GetProcAddress(IntPtr module, string name);
        }

        private static bool IsWindows =>
            Environment.OSVersion.Platform == PlatformID.Win32NT;

        private readonly IntPtr handle_;
        private readonly bool stdcall_;

        public Variant Variant { get; }
        public string Path { get; }
        /// <summary>The highest unit the plug-in functions take.</summary>
        public int HighestUnit { get; }
        /// <summary>Whether Out and In take a channel (ZUVIVID's do not: pass 0).</summary>
        public bool HasChannel { get; }
        /// <summary>The highest channel Out and In take: those that reach port
        /// bits 0..15 (0 for ZUVIVID).</summary>
        public int HighestChannel { get; }

        // The plug-in variants, as in src/plugin/variants.txt: highest unit, and
        // the offset from a channel to its port bit (-1: no channel argument).
        internal static readonly int[,] Variants = { { 3, -1 }, { 15, 0 }, { 15, 1 } };

        private static Library default_;
        private static readonly object defaultLock_ = new object();

        /// <summary>DIDOVUR6 in a 32-bit process, DADADAZ4 in a 64-bit one, loaded on first use.</summary>
        public static Library Default
        {
            get
            {
                lock (defaultLock_)
                {
                    if (default_ == null)
                        default_ = Load(IntPtr.Size == 4 ? Variant.Didovur6 : Variant.Dadadaz4);
                    return default_;
                }
            }
        }

        /// <summary>Loads a library: from <paramref name="path"/>, else by its file
        /// name through the system's search (the program's folder first on Windows,
        /// LD_LIBRARY_PATH and the loader's paths on Linux).</summary>
        public static Library Load(Variant variant, string path = null)
        {
            string name = variant.ToString().ToUpperInvariant();
            string file = path ?? (IsWindows ? name + ".dll" : "lib" + name.ToLowerInvariant() + ".so");
            IntPtr handle;
            if (IsWindows)
            {
                handle = Win.LoadLibraryA(file);
                if (handle == IntPtr.Zero)
                    throw new DllNotFoundException("cannot load " + file + " (error " +
                                                   Marshal.GetLastWin32Error() + ")");
            }
            else
            {
                handle = Posix.dlopen(file, 2 /* RTLD_NOW */);
                if (handle == IntPtr.Zero && path == null)
                    handle = Posix.dlopen(file + ".1", 2);
                if (handle == IntPtr.Zero)
                    throw new DllNotFoundException("cannot load " + file + ": " +
                                                   Marshal.PtrToStringAnsi(Posix.dlerror()));
            }
            return new Library(variant, file, handle);
        }

        private Library(Variant variant, string path, IntPtr handle)
        {
            Variant = variant;
            Path = path;
            handle_ = handle;
            stdcall_ = IsWindows && IntPtr.Size == 4;
            HighestUnit = Variants[(int)variant, 0];
            int offset = Variants[(int)variant, 1];
            HasChannel = offset >= 0;
            HighestChannel = HasChannel ? 15 - offset : 0;
        }

        // The exported name of a port function: "K" an unsigned long argument,
        // "P" a pointer to one, "H" an int.
        private string PortName(string name, string codes)
        {
            if (!IsWindows)
                return name;
            bool x86 = IntPtr.Size == 4;
            string args = codes.Replace("P", x86 ? "PAK" : "PEAK");
            return "?" + name + "@@" + (x86 ? "YG" : "YA") + "H" + args + "@Z";
        }

        private string PluginName(string function)
        {
            string v = Variant.ToString();
            return v + "_" + function;
        }

        private IntPtr Symbol(string name)
        {
            IntPtr p = IsWindows ? Win.GetProcAddress(handle_, name) : Posix.dlsym(handle_, name);
            if (p == IntPtr.Zero)
                throw new EntryPointNotFoundException(name + " not found in " + Path);
            return p;
        }

        private T Bind<T>(string name) where T : class
        {
            return Marshal.GetDelegateForFunctionPointer(Symbol(name), typeof(T)) as T;
        }

        /// <summary>Throws the exception for a call on <paramref name="unit"/> that the
        /// library reported failed: why, where the library says (Linux); "no reply or
        /// no such unit" elsewhere.</summary>
        internal void Fail(string call, uint unit)
        {
            IntPtr fn = IsWindows ? IntPtr.Zero : Posix.dlsym(handle_, "zuzovEraVeWhy");
            if (fn == IntPtr.Zero)
                throw new UnitException(call, unit);
            var why = new Why { Port = new byte[96] };
            int reason = ((WhyFn)Marshal.GetDelegateForFunctionPointer(fn, typeof(WhyFn)))(
                unit, ref why);
            if (reason <= 0 || reason >= Reasons.GetLength(0))
                throw new UnitException(call, unit);
            int end = Array.IndexOf(why.Port, (byte)0);
            string port = System.Text.Encoding.UTF8.GetString(why.Port, 0, end < 0 ? 96 : end);
            string text = string.Format(Reasons[reason, 1], unit, port,
                                        Marshal.PtrToStringAnsi(Posix.strerror(why.Error)));
            throw new UnitException(call, unit, Reasons[reason, 0], text, why.Error, port);
        }

        // ---- calls ----

        internal int CallUnit(string name, uint unit)
        {
            string n = PortName(name, "K");
            return stdcall_ ? Bind<UnitFnStd>(n)(unit) : Bind<UnitFn>(n)(unit);
        }

        internal int CallValue(string name, uint unit, uint value)
        {
            string n = PortName(name, "KK");
            return stdcall_ ? Bind<ValueFnStd>(n)(unit, value) : Bind<ValueFn>(n)(unit, value);
        }

        internal int CallRead(string name, uint unit, out uint value)
        {
            string n = PortName(name, "KP");
            return stdcall_ ? Bind<ReadFnStd>(n)(unit, out value) : Bind<ReadFn>(n)(unit, out value);
        }

        internal int CallBit(uint unit, uint bit, int on)
        {
            string n = PortName("zuzovEraVeBit", "KKH");
            return stdcall_ ? Bind<BitFnStd>(n)(unit, bit, on) : Bind<BitFn>(n)(unit, bit, on);
        }

        private short PluginUnit(string call, long unit)
        {
            return (short)Args.Unit(call, unit, HighestUnit);
        }

        /// <summary>&lt;Library&gt;_Device_Open: opens the unit and sets its direction word to 0x0001.</summary>
        public void PluginOpen(long unit)
        {
            short u = PluginUnit("PluginOpen", unit);
            string n = PluginName("Device_Open");
            short r = stdcall_ ? Bind<PluginUnitFnStd>(n)(u) : Bind<PluginUnitFn>(n)(u);
            if (r != 0)
                Fail("PluginOpen", (uint)u);
        }

        /// <summary>&lt;Library&gt;_Device_Close: closes the unit.</summary>
        public void PluginClose(long unit)
        {
            short u = PluginUnit("PluginClose", unit);
            string n = PluginName("Device_Close");
            if (stdcall_)
                Bind<PluginCloseFnStd>(n)(u);
            else
                Bind<PluginCloseFn>(n)(u);
        }

        /// <summary>&lt;Library&gt;_Out: switches a channel (0..HighestChannel) on (1) or
        /// off (0). ZUVIVID has one channel: pass channel 0.</summary>
        public void PluginOut(long unit, long channel, long value)
        {
            short u = PluginUnit("PluginOut", unit);
            byte c = Args.Channel("PluginOut", channel, HighestChannel);
            byte v = Args.Switch("PluginOut", value);
            string n = PluginName("Out");
            short r;
            if (HasChannel)
                r = stdcall_ ? Bind<PluginOutFnStd>(n)(u, c, v) : Bind<PluginOutFn>(n)(u, c, v);
            else
                r = stdcall_ ? Bind<PluginOut1FnStd>(n)(u, v) : Bind<PluginOut1Fn>(n)(u, v);
            if (r != 0)
                Fail("PluginOut", (uint)u);
        }

        /// <summary>&lt;Library&gt;_In: the channel's bit of the output word read back.
        /// ZUVIVID has one channel: pass channel 0.</summary>
        public byte PluginIn(long unit, long channel)
        {
            short u = PluginUnit("PluginIn", unit);
            byte c = Args.Channel("PluginIn", channel, HighestChannel);
            string n = PluginName("In");
            byte value;
            short r;
            if (HasChannel)
                r = stdcall_ ? Bind<PluginInFnStd>(n)(u, c, out value) : Bind<PluginInFn>(n)(u, c, out value);
            else
                r = stdcall_ ? Bind<PluginIn1FnStd>(n)(u, out value) : Bind<PluginIn1Fn>(n)(u, out value);
            if (r != 0)
                Fail("PluginIn", (uint)u);
            return value;
        }
    }

    /// <summary>An open unit. Dispose closes it.</summary>
    public sealed class Unit : IDisposable
    {
        private readonly Library lib_;
        private bool open_;

        public uint Number { get; }

        private Unit(Library lib, uint number)
        {
            lib_ = lib;
            Number = number;
            open_ = true;
        }

        /// <summary>Finds the unit that reports <paramref name="number"/> (0..255) and opens it.</summary>
        public static Unit Open(long number) => Open(Library.Default, number);

        /// <summary>The same through a given library.</summary>
        public static Unit Open(Library lib, long number)
        {
            uint n = Args.Unit("Open", number);
            if (lib.CallUnit("zuzovEraVeOpen", n) == 0)
                lib.Fail("Open", n);
            return new Unit(lib, n);
        }

        private void Check(string call, int result)
        {
            if (result == 0)
                lib_.Fail(call, Number);
        }

        private void EnsureOpen(string call)
        {
            if (!open_)
                throw new ObjectDisposedException("Unit " + Number, call + " on a closed unit");
        }

        private void Value(string call, string name, uint value)
        {
            EnsureOpen(call);
            Check(call, lib_.CallValue(name, Number, value));
        }

        private uint Get(string call, string name)
        {
            EnsureOpen(call);
            uint value;
            Check(call, lib_.CallRead(name, Number, out value));
            return value;
        }

        /// <summary>Sets the direction word (1: output), 0..0xFFFF; with raw: true
        /// 0..0xFFFFFFFF, every digit sent.</summary>
        public void Dir(long word, bool raw = false) => Value("Dir", "zuzovEraVeDir", Args.Word("Dir", word, raw));
        /// <summary>Sets the direction high byte (0..255).</summary>
        public void DirHigh(long b) => Value("DirHigh", "zuzovEraVeDirH", Args.Byte("DirHigh", b));
        /// <summary>Sets the direction low byte (0..255).</summary>
        public void DirLow(long b) => Value("DirLow", "zuzovEraVeDirL", Args.Byte("DirLow", b));
        /// <summary>Writes the output word, 0..0xFFFF; with raw: true 0..0xFFFFFFFF,
        /// every digit sent.</summary>
        public void Write(long word, bool raw = false) => Value("Write", "zuzovEraVeWrite", Args.Word("Write", word, raw));
        /// <summary>Writes the output high byte (0..255).</summary>
        public void WriteHigh(long b) => Value("WriteHigh", "zuzovEraVeWriteH", Args.Byte("WriteHigh", b));
        /// <summary>Writes the output low byte (0..255).</summary>
        public void WriteLow(long b) => Value("WriteLow", "zuzovEraVeWriteL", Args.Byte("WriteLow", b));
        /// <summary>The input word.</summary>
        public uint Read() => Get("Read", "zuzovEraVeRead");
        /// <summary>Bits 8..15 of the input word.</summary>
        public uint ReadHigh() => Get("ReadHigh", "zuzovEraVeReadH");
        /// <summary>Bits 0..7 of the input word.</summary>
        public uint ReadLow() => Get("ReadLow", "zuzovEraVeReadL");
        /// <summary>The output word read back from the unit.</summary>
        public uint Readback() => Get("Readback", "zuzovEraVeReadback");
        /// <summary>The number the unit reports.</summary>
        public uint UnitId() => Get("UnitId", "zuzovEraVeUnitID");

        /// <summary>Sets or clears output bit <paramref name="bit"/> (0..15).</summary>
        public void Bit(long bit, bool on)
        {
            uint b = Args.Bit("Bit", bit);
            EnsureOpen("Bit");
            Check("Bit", lib_.CallBit(Number, b, on ? 1 : 0));
        }

        /// <summary>Closes the unit now; throws when the library reports failure.</summary>
        public void Close()
        {
            EnsureOpen("Close");
            open_ = false;
            Check("Close", lib_.CallUnit("zuzovEraVeClose", Number));
        }

        /// <summary>Closes the unit unless it was closed already.</summary>
        public void Dispose()
        {
            if (open_)
            {
                open_ = false;
                lib_.CallUnit("zuzovEraVeClose", Number);
            }
        }
    }
}
