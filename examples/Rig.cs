// Rig.cs - the same small test rig in C#, with the one-file binding
// ZuzovEraVe.cs (installed in share/zuzovEraVe/dotnet/).
//
//     mcs -out:Rig.exe Rig.cs /usr/share/zuzovEraVe/dotnet/ZuzovEraVe.cs
//     LD_LIBRARY_PATH=/usr/lib/zuzovEraVe/sim mono Rig.exe 1
using System;

static class Rig
{
    static int Main(string[] args)
    {
        uint number = args.Length > 0 ? Convert.ToUInt32(args[0], args[0].StartsWith("0x") ? 16 : 10) : 1;
        try
        {
            using (var unit = ZuzovEraVe.Unit.Open(number)) // closed by Dispose
            {
                Console.WriteLine("unit {0} open", number);
                unit.Dir(0x00FF); // bits 0-7 outputs, 8-15 inputs
                unit.Write(0x0012);
                Console.WriteLine("outputs 0x{0:X4}", unit.Readback());
                unit.Bit(5, true);
                Console.WriteLine("bit 5 on: outputs 0x{0:X4}", unit.Readback());
                Console.WriteLine("inputs 0x{0:X4}", unit.Read());
            }
            Console.WriteLine("unit {0} closed", number);
            return 0;
        }
        catch (ZuzovEraVe.UnitException e)
        {
            Console.Error.WriteLine("rig: " + e.Message);
            return 1;
        }
    }
}
