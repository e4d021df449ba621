// Writes one label to the capture file PBuffi.txt in the current directory,
// then shows how a failure reads.
using System;
using Tavlen;

public static class Sample
{
    public static int Main()
    {
        using (var printer = new LabelPrinter("file"))
        {
            printer.Clear();
            printer.Label(832, 400, 24);
            printer.Text(40, 30, "Grüße", '4');
            printer.Barcode(40, 100, "0123456789");
            printer.Box(10, 10, 820, 390, 4);
            printer.Print(2);
            try
            {
                printer.Print(0);  // refused: copies must be 1 to 65535
                Console.Error.WriteLine("a refused call did not throw");
                return 1;
            }
            catch (TavlenException e)
            {
                Console.WriteLine("caught " + e.Code + " from " + e.Call + ": " + e.Text);
            }
        }
        Console.WriteLine(Errors.Text(-2010));
        Console.WriteLine("library " + Library.Version());
        return 0;
    }
}
