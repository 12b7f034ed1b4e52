// Tests of ZuzovEraVe.cs with Mono against the native libraries and the
// simulated driver (its folder on LD_LIBRARY_PATH). Arguments: the folder of
// the native libraries and the source tree. Exits 0 when every check passed.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Runtime.InteropServices;
using System.Text;
using ZuzovEraVe;

static class Sim
{
    const string Lib = "libftd2xx.so";
    [DllImport(Lib)] public static extern void sim_reset();
    [DllImport(Lib)] public static extern int sim_add_device(uint id, string description, int unit);
    [DllImport(Lib)] public static extern void sim_set_words(int dev, uint dir, uint output, uint input);
    [DllImport(Lib)] public static extern uint sim_output(int dev);
    [DllImport(Lib)] public static extern int sim_is_open(int dev);
    [DllImport(Lib)] public static extern uint sim_misuses();
    [DllImport(Lib)] public static extern void sim_clear_logs();
    [DllImport(Lib)] static extern uint sim_writes(int dev, StringBuilder text, uint cap);
    [DllImport(Lib)] static extern uint sim_calls(int call);
    [DllImport(Lib)] public static extern void sim_set_silent(int dev, int on);

    // Every driver call since the reset, of every kind (enum SimCall in sim/sim.h).
    public static uint DriverCalls()
    {
        uint total = 0;
        for (int call = 0; call < 10; call++)
            total += sim_calls(call);
        return total;
    }
    [DllImport(Lib)] public static extern void sim_set_streaming(int dev, int on);
    [DllImport(Lib)] public static extern void sim_override_next_reply(int dev, string bytes, uint len);
    [DllImport(Lib)] public static extern void sim_fail_call(int call, uint skip, uint times);
    public const int Write = 6;

    public static string Writes(int dev)
    {
        var text = new StringBuilder(4096);
        sim_writes(dev, text, (uint)text.Capacity);
        return text.ToString();
    }

    public static int AddUnit(int unit, uint output = 0, uint input = 0)
    {
        int dev = sim_add_device(0x04036001, "ZERUVUVE", unit);
        sim_set_words(dev, 0, output, input);
        return dev;
    }
}

static class UnitTests
{
    static int failures;

    static void Check(bool ok, string what)
    {
        if (!ok)
        {
            Console.WriteLine("FAIL " + what);
            failures++;
        }
    }

    static void Throws(Action action, string message, string reason = null)
    {
        try
        {
            action();
            Check(false, "no exception: " + message);
        }
        catch (UnitException e)
        {
            Check(e.Message == message, "message '" + e.Message + "', expected '" + message + "'");
            Check(e.Reason == reason, "reason '" + e.Reason + "', expected '" + reason + "'");
        }
    }

    // Runs `action`, which must refuse an argument: ArgumentOutOfRangeException
    // naming the argument and its value, and no driver call at all.
    static void Refused(Action action, string name, long value, string what)
    {
        uint before = Sim.DriverCalls();
        try
        {
            action();
            Check(false, "accepted: " + what);
        }
        catch (ArgumentOutOfRangeException e)
        {
            Check(e.ParamName == name, what + ": parameter " + e.ParamName);
            Check(e.Message.Contains(name + " " + value + " "), what + ": message " + e.Message);
        }
        catch (Exception e)
        {
            Check(false, what + ": " + e.GetType().Name + " " + e.Message);
        }
        Check(Sim.DriverCalls() == before, what + ": reached the driver");
    }

    // Values beyond the C types, and negative ones, are refused, never cut to fit.
    static readonly long[] Beyond = { -1, -65536, long.MinValue, 1L << 32, (1L << 32) + 0x12, long.MaxValue };

    static void ArgumentChecks(string dir)
    {
        Sim.sim_reset();
        int other = Sim.AddUnit(1);
        int dev = Sim.AddUnit(3);
        var lib = Library.Load(Variant.Didovur6, dir + "/libdidovur6.so");
        var kinds = new Dictionary<string, long[]> {
            { "unit", Beyond.Concat(new long[] { 256, 65537 }).ToArray() },
            { "word", Beyond.Concat(new long[] { 0x10000, 1 << 20 }).ToArray() },
            { "byte", Beyond.Concat(new long[] { 256, 300 }).ToArray() },
            { "bit", Beyond.Concat(new long[] { 16, 261 }).ToArray() },
        };
        using (var unit = Unit.Open(lib, 3))
        {
            Sim.sim_clear_logs();
            var calls = new List<Tuple<string, string, Action<long>>> {
                Tuple.Create("Dir", "word", (Action<long>)(v => unit.Dir(v))),
                Tuple.Create("DirHigh", "byte", (Action<long>)(v => unit.DirHigh(v))),
                Tuple.Create("DirLow", "byte", (Action<long>)(v => unit.DirLow(v))),
                Tuple.Create("Write", "word", (Action<long>)(v => unit.Write(v))),
                Tuple.Create("WriteHigh", "byte", (Action<long>)(v => unit.WriteHigh(v))),
                Tuple.Create("WriteLow", "byte", (Action<long>)(v => unit.WriteLow(v))),
                Tuple.Create("Bit", "bit", (Action<long>)(v => unit.Bit(v, true))),
                Tuple.Create("Open", "unit", (Action<long>)(v => Unit.Open(lib, v))),
            };
            foreach (var c in calls)
                foreach (long v in kinds[c.Item2])
                    Refused(() => c.Item3(v), c.Item2, v, c.Item1 + "(" + v + ")");
            foreach (long v in new long[] { -1, 1L << 32, long.MaxValue })
            {
                Refused(() => unit.Write(v, raw: true), "word", v, "Write(" + v + ", raw)");
                Refused(() => unit.Dir(v, raw: true), "word", v, "Dir(" + v + ", raw)");
            }
            Check(Sim.Writes(dev) == "" && Sim.Writes(other) == "", "nothing written: " + Sim.Writes(dev));
            unit.Write(0x1FFFF, raw: true);
            unit.Dir(0xFFFFFFFF, raw: true);
            unit.Write(0xFFFF);
            Check(Sim.Writes(dev) == "03O1FFFF/ 03DFFFFFFFF/ 03OFFFF/", "raw words: " + Sim.Writes(dev));
            try
            {
                unit.Write(0x100000);
                Check(false, "Write(0x100000) accepted");
            }
            catch (ArgumentOutOfRangeException e)
            {
                Check(e.Message.StartsWith("Write: word 1048576 (0x100000) is out of range 0..0xFFFF (raw: true sends up to 0xFFFFFFFF)"),
                      "message " + e.Message);
            }
        }

        // The plug-in functions: units beyond the variant's highest, channels
        // beyond the port's sixteen bits, values other than 0 and 1.
        foreach (var v in new[] { Tuple.Create(Variant.Zuvivid, 4L, 1L), Tuple.Create(Variant.Didovur6, 16L, 16L),
                                  Tuple.Create(Variant.Dadadaz4, 16L, 15L) })
        {
            Sim.sim_reset();
            int d = Sim.AddUnit(2);
            var l = Library.Load(v.Item1, dir + "/lib" + v.Item1.ToString().ToLowerInvariant() + ".so");
            l.PluginOpen(2);
            Sim.sim_clear_logs();
            string name = v.Item1.ToString();
            foreach (long u in Beyond.Concat(new[] { v.Item2, 65537L }))
            {
                Refused(() => l.PluginOpen(u), "unit", u, name + " PluginOpen(" + u + ")");
                Refused(() => l.PluginClose(u), "unit", u, name + " PluginClose(" + u + ")");
                Refused(() => l.PluginOut(u, 0, 1), "unit", u, name + " PluginOut(" + u + ")");
                Refused(() => l.PluginIn(u, 0), "unit", u, name + " PluginIn(" + u + ")");
            }
            foreach (long c in Beyond.Concat(new[] { v.Item3, 255L, 256L }))
            {
                Refused(() => l.PluginOut(2, c, 1), "channel", c, name + " PluginOut channel " + c);
                Refused(() => l.PluginIn(2, c), "channel", c, name + " PluginIn channel " + c);
            }
            foreach (long x in Beyond.Concat(new[] { 2L }))
                Refused(() => l.PluginOut(2, 0, x), "value", x, name + " PluginOut value " + x);
            Check(Sim.Writes(d) == "" && Sim.sim_is_open(d) == 1, name + ": nothing written");
            l.PluginClose(2);
        }
    }

    // The binding's variant table against src/plugin/variants.txt.
    static void VariantTable(string src)
    {
        var lines = File.ReadAllLines(Path.Combine(src, "src", "plugin", "variants.txt"))
                        .Select(line => line.Split('#')[0].Split(new[] { ' ', '\t' }, StringSplitOptions.RemoveEmptyEntries))
                        .Where(fields => fields.Length > 0).ToList();
        Check(lines.Count == 3, "three variants in variants.txt");
        foreach (var fields in lines)
        {
            var variant = (Variant)Enum.Parse(typeof(Variant), fields[0], true);
            int offset = fields[3] == "-" ? -1 : int.Parse(fields[3]);
            Check(Library.Variants[(int)variant, 0] == int.Parse(fields[2]) && Library.Variants[(int)variant, 1] == offset,
                  "variant table row " + fields[0]);
        }
    }

    static int Main(string[] args)
    {
        string dir = args[0];
        VariantTable(args[1]);
        ArgumentChecks(dir);
        Sim.sim_reset();
        var lib = Library.Load(Variant.Didovur6, dir + "/libdidovur6.so");

        int dev = Sim.AddUnit(3, 0x00F0, 0x1A2B);
        using (var unit = Unit.Open(lib, 3))
        {
            Sim.sim_clear_logs();
            unit.Dir(0x00FF);
            unit.DirHigh(0x12);
            unit.DirLow(0x34);
            unit.Write(0x1234);
            unit.WriteHigh(0xAB);
            unit.WriteLow(0xCD);
            Check(unit.Read() == 0x1A2B, "Read");
            Check(unit.ReadHigh() == 0x1A, "ReadHigh");
            Check(unit.ReadLow() == 0x2B, "ReadLow");
            Check(unit.Readback() == 0xABCD, "Readback");
            Check(unit.UnitId() == 3, "UnitId");
            unit.Bit(0, false);
            Check(Sim.sim_output(dev) == 0xABCC, "Bit");
            Check(Sim.Writes(dev) == "03D00FF/ 03DH12/ 03DL34/ 03O1234/ 03OHAB/ 03OLCD/ 03I/ 03I/ 03I/ 03O/ 03U/ 03O/ 03OABCC/",
                  "commands: " + Sim.Writes(dev));
            Sim.sim_set_silent(dev, 1);
            const string silent = " failed: the unit did not reply in time";
            Throws(() => unit.Read(), "Read on unit 3" + silent, "silent");
            Throws(() => unit.Bit(3, true), "Bit on unit 3" + silent, "silent");
            Sim.sim_set_silent(dev, 0);
            Throws(() => Unit.Open(lib, 3),
                   "Open on unit 3 failed: no unit answers to number 3, but the unit device " +
                   "D2XX 0 (serial SIM00000, location 0x11) is busy: another program or handle " +
                   "holds it, and unit 3 may be behind it", "busy");
            // Each failure of a call on the open unit, and the reason it gives.
            Sim.sim_override_next_reply(dev, "/////", 5);
            Throws(() => unit.Read(), "Read on unit 3 failed: the unit's reply held no number",
                   "not-a-number");
            Sim.sim_fail_call(Sim.Write, 0, 1);
            Throws(() => unit.Readback(), "Readback on unit 3 failed: the driver reported a failure",
                   "driver-failed");
            Sim.sim_set_streaming(dev, 1);
            Throws(() => unit.Write(1), "Write on unit 3 failed: the link keeps sending: its stale " +
                   "bytes could not be cleared in time", "flooded");
            Sim.sim_set_streaming(dev, 0);
            Sim.sim_set_silent(dev, 1);
            Throws(() => unit.UnitId(), "UnitId on unit 3 failed: the unit did not reply in time",
                   "silent");
            Sim.sim_set_silent(dev, 0);
        }
        Check(Sim.sim_is_open(dev) == 0, "Dispose closes the unit");
        Throws(() => Unit.Open(lib, 9), "Open on unit 9 failed: no unit answers to number 9",
               "no-unit");

        // The plug-in functions of each variant: the channel passed, the bit
        // it drives, the highest unit and whether Out and In take a channel.
        foreach (var c in new[] {
                     Tuple.Create(Variant.Zuvivid, 0, 0, 3, false),
                     Tuple.Create(Variant.Didovur6, 5, 5, 15, true),
                     Tuple.Create(Variant.Dadadaz4, 4, 5, 15, true) })
        {
            Sim.sim_reset();
            int d = Sim.AddUnit(2);
            var l = Library.Load(c.Item1, dir + "/lib" + c.Item1.ToString().ToLowerInvariant() + ".so");
            Check(l.HighestUnit == c.Item4, c.Item1 + " HighestUnit " + l.HighestUnit);
            Check(l.HasChannel == c.Item5, c.Item1 + " HasChannel " + l.HasChannel);
            l.PluginOpen(2);
            l.PluginOut(2, c.Item2, 1);
            Check(Sim.sim_output(d) == 1u << c.Item3, c.Item1 + " PluginOut");
            Check(l.PluginIn(2, c.Item2) == 1, c.Item1 + " PluginIn");
            // Unit 2 holds the only device open.
            Throws(() => l.PluginOpen(3),
                   "PluginOpen on unit 3 failed: no unit answers to number 3, but the unit device " +
                   "D2XX 0 (serial SIM00000, location 0x11) is busy: another program or handle " +
                   "holds it, and unit 3 may be behind it", "busy");
            l.PluginClose(2);
            Check(Sim.sim_is_open(d) == 0, c.Item1 + " PluginClose");
        }
        Check(Sim.sim_misuses() == 0, "no driver misuse");
        Console.WriteLine(failures == 0 ? "C# binding: all checks passed" : "C# binding: FAILED");
        return failures == 0 ? 0 : 1;
    }
}
