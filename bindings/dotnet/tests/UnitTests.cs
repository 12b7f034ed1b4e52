// Tests of ZuzovEraVe.cs with Mono against the native libraries and the
// simulated driver (its folder on LD_LIBRARY_PATH). Arguments: the folder of
// the native libraries. Exits 0 when every check passed.
using System;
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
    [DllImport(Lib)] public static extern void sim_set_silent(int dev, int on);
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

    static int Main(string[] args)
    {
        string dir = args[0];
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
            const string refused = " failed: the library refused an argument (nothing was sent)";
            Throws(() => unit.WriteLow(300), "WriteLow on unit 3" + refused, "refused");
            Throws(() => unit.Bit(16, true), "Bit on unit 3" + refused, "refused");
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
                     Tuple.Create(Variant.Zuvivid, (byte)0, 0, 3, false),
                     Tuple.Create(Variant.Didovur6, (byte)5, 5, 15, true),
                     Tuple.Create(Variant.Dadadaz4, (byte)4, 5, 15, true) })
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
            Throws(() => l.PluginOpen(16), "PluginOpen on unit 16 failed: the library refused an " +
                   "argument (nothing was sent)", "refused");
            l.PluginClose(2);
            Check(Sim.sim_is_open(d) == 0, c.Item1 + " PluginClose");
        }
        Check(Sim.sim_misuses() == 0, "no driver misuse");
        Console.WriteLine(failures == 0 ? "C# binding: all checks passed" : "C# binding: FAILED");
        return failures == 0 ? 0 : 1;
    }
}
