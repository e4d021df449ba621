// C# binding of the TAVLEN label printer library: NativeMethods declares
// every export as tavlen.h does; LabelPrinter wraps one connection and
// throws TavlenException when a call fails.
//
// The library is loaded by the name "TAVLEN": TAVLEN.dll on Windows. On
// Linux under Mono, map it to libtavlen.so in the program's .config file:
//   <configuration><dllmap dll="TAVLEN" target="libtavlen.so"/></configuration>
//
// Widths are exact: int is int32_t, uint is uint32_t, char is one UTF-16
// code unit (tavlen_char16), string is a NUL-terminated UTF-16 string
// (CharSet.Unicode), byte[] an 8-bit buffer. Output text buffers are
// StringBuilders with room for the units the call writes (1024 for tag
// data, 260 for LBL_GetUSBID).
using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

namespace Tavlen
{
    public static class NativeMethods
    {
        public const string Library = "TAVLEN";

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int OpenPort(int port);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern void ClosePort();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_OpenFile(string path);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_GetErrState();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int SetPCComPort(uint baudRate, int handshake);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_Connect(string address, uint port);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern void LBL_CloseConnect();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_ConnectEx(string host, uint port, uint timeoutMs);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_SetTimeouts(uint connectMs, uint writeStallMs, uint sendMs, uint readMs);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_SetPortWriteTimeout(uint ms);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_AddUsbPrinterId(uint vendorId, uint productId);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_GetInfo();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_ClearBuffer();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_SetDarkness(int darkness);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_SetPrintSpeed(int speed);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_SetLabelHeight(int height, int gap, int offset, int markFlag);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_SetLabelWidth(int width);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_SetDirection(char direction);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_SetCoordinateOrigin(int x, int y);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_PrintLabel(int count, int copies);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_PrintLabelAuto(int count, int copies);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_DrawText(int x, int y, int rotation, char font, int xMultiplier, int yMultiplier, char reverse, string text);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_DrawTextEx(int x, int y, int rotation, char font, int xMultiplier, int yMultiplier, char reverse, string text, int plain);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_SoftFontList();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_SoftFontDel(char fontName);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_SetFontGap(int gap);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_SetBarCodeFontName(string fontName);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_SetCharSets(int number, byte letter, byte[] name);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_RenameDownloadFont(int number, byte letter, byte[] name);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_DrawBarcode(int x, int y, int rotation, string codeType, int field5, int field6, int field7, char textFlag, string data);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_DrawBarcodeEx(int x, int y, int rotation, string codeType, int field5, int field6, int field7, char textFlag, string data, int plain);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_DrawBar2D_DATAMATRIX(int x, int y, int field3, int field4, int oField, int mField, string data);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_DrawBar2D_QR(int x, int y, int field3, int field4, int oField, int rField, int mField, int gField, int sField, string data);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_DrawBar2D_MaxiCode(int x, int y, int field3, int field4, string data);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_DrawBar2D_Pdf417(int x, int y, int field3, int field4, int sField, int cField, int xField, int yField, int rField, int lField, int tField, int oField, string data);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_DrawBar2D_HANXIN(int x, int y, int field3, int field4, int oField, int rField, int mField, int gField, int sField, string data);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_DrawRectangle(int x, int y, int field3, int field4, int field5);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_DrawLineXor(int x, int y, int field3, int field4);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_DrawLineOr(int x, int y, int field3, int field4);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_DrawDiagonal(int x, int y, int field3, int field4, int field5);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_DrawWhiteLine(int x, int y, int field3, int field4);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_FormList();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_FormDel(string formName);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_FormDownload(string formName);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_FormEnd();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_ExecForm(string formName);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_DefineCounter(int number, int width, char justify, string plainText, string quotedText);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_DefineVariable(int number, int width, char justify, string quotedText);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_Download();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_DownloadInitVar(string text);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_SendFile(string path);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_GetUSBID(StringBuilder usbId);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_DisableBackFeed();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_EnableBackFeed(int backFeed);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_PrintConfiguration();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_SetPrinterState(char state);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_EnableFLASH();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_DisableFLASH();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_FeedMedia();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_MediaDetect();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_CutPage(uint count);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_CutPageEx(uint count);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_Reset();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_FeedBack();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_ErrorReport(int port, int comPort, uint baudRate, int handshake, int waitCount);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_ErrorReportUSB(int usbPort);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_ReadRFTagData(int port, int comPort, uint baudRate, int handshake, int waitCount, int field1, int field2, int field3, StringBuilder tagData);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_ReadRFTagDataUSB(int usbPort, int field1, int field2, int field3, StringBuilder tagData);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_ReadRFTagDataNet(string address, uint tcpPort, int field1, int field2, int field3, StringBuilder tagData);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_RWRFIDLabel(int field1, int field2, int field3, int field4, int field5, string data);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_SetRFLabelPWAndLockRFLabel(int field1, int field2, string password);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_SetRFIDLabelRetryCount(int retryCount);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_SetRFID(int field1, int field2, int field3, int field4, int field5);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_PcxGraphicsList();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_PcxGraphicsDel(string graphicName);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_PcxGraphicsDownload(string graphicName, string path);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_DrawPcxGraphics(int x, int y, string graphicName);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_PrintPCX(int x, int y, string path);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_BmpGraphicsDownload(string graphicName, string path, uint rotation);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_DrawTextTrueTypeW(int x, int y, int fontHeight, int fontWidth, string faceName, int orientation, int weight, uint italic, uint underline, uint strikeOut, string graphicName, string text);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_BinGraphicsList();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_BinGraphicsDel(string graphicName);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_BinGraphicsDownload(string graphicName, int rowBytes, int rows, byte[] bitmap);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_RecallBinGraphics(int x, int y, string graphicName);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_DrawBinGraphics(int x, int y, int rowBytes, int rows, byte[] bitmap);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_DrawBar2D_QREx(int x, int y, uint rotation, uint moduleSize, int ecLevel, int version, int mask, string graphicName, string data);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_DrawImage(int x, int y, string path, int widthDots, int heightDots, int rotation, int mode);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_ImageDownload(string graphicName, string path, int widthDots, int heightDots, int rotation, int mode);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_GetImageSize(string path, out int width, out int height);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_DrawPixels(int x, int y, byte[] pixels, int width, int height, int stride, int format, int widthDots, int heightDots, int rotation, int mode);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_PixelsDownload(string graphicName, byte[] pixels, int width, int height, int stride, int format, int widthDots, int heightDots, int rotation, int mode);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern IntPtr LBL_GetErrorText(int code);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_GetLastErrorDetail([Out] byte[] buffer, int size);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_GetVersion([Out] byte[] buffer, int size);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_ListUsbPrinters([Out] UsbPrinterInfo[] records, int capacity, out int count);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_SendFileProgress(string path, SendProgress progress, IntPtr context);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern IntPtr LBL_CreateContext();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_UseContext(IntPtr context);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int LBL_FreeContext(IntPtr context);
    }

    /// <summary>LBL_UsbPrinterInfo: one USB printer interface that LBL_ListUsbPrinters lists.</summary>
    [StructLayout(LayoutKind.Sequential, CharSet = CharSet.Unicode)]
    public struct UsbPrinterInfo
    {
        [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 260)] public string DevicePath;
        [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 128)] public string Serial;
        public int VendorId;
        public int ProductId;
        public int PortNumber;
        public int OpenPort;
        public int Reason;
        public int PathCut;
    }

    /// <summary>The progress callback of LBL_SendFileProgress: non-zero stops the transfer.</summary>
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate int SendProgress(ulong sent, ulong total, IntPtr context);

    /// <summary>A library call failed: its code, the call and the library's one-line text.</summary>
    public class TavlenException : Exception
    {
        public int Code { get; }
        public string Call { get; }
        public string Text { get; }

        public TavlenException(int code, string call, string text) : base(text)
        {
            Code = code;
            Call = call;
            Text = text;
        }
    }

    /// <summary>The library itself.</summary>
    public static class Library
    {
        /// <summary>The loaded library's version, "major.minor.patch".</summary>
        public static string Version()
        {
            byte[] buffer = new byte[16];
            Errors.Check("LBL_GetVersion", NativeMethods.LBL_GetVersion(buffer, buffer.Length));
            return Encoding.ASCII.GetString(buffer, 0, Array.IndexOf(buffer, (byte)0));
        }
    }

    /// <summary>Codes in words.</summary>
    public static class Errors
    {
        /// <summary>What a code means, for every call that returns it.</summary>
        public static string Text(int code)
        {
            return Utf8At(NativeMethods.LBL_GetErrorText(code));
        }

        /// <summary>The stored code as one line: call, code, meaning and the system's reason.</summary>
        public static string LastDetail()
        {
            int size = 256;
            while (true)
            {
                byte[] buffer = new byte[size];
                int length = NativeMethods.LBL_GetLastErrorDetail(buffer, size);
                if (length < size) return Encoding.UTF8.GetString(buffer, 0, Math.Max(length, 0));
                size = length + 1;
            }
        }

        internal static string Utf8At(IntPtr text)
        {
            if (text == IntPtr.Zero) return "";
            int n = 0;
            while (Marshal.ReadByte(text, n) != 0) ++n;
            byte[] bytes = new byte[n];
            Marshal.Copy(text, bytes, 0, n);
            return Encoding.UTF8.GetString(bytes);
        }

        internal static int Check(string call, int result)
        {
            if (result >= 0) return result;
            string text = NativeMethods.LBL_GetErrState() == result
                ? LastDetail()
                : call + ": " + result + " " + Text(result);
            throw new TavlenException(result, call, text);
        }
    }

    /// <summary>
    /// One open connection; Dispose closes it. Ports: "file" (the capture file PBuffi.txt),
    /// "lpt1".."lpt3", "com1".."com3" with an optional ":BAUD", "usb", "usb:N", "tcp:HOST:PORT".
    /// Each LabelPrinter has a connection context of its own: several may be open at once, each used from
    /// any thread; its methods make that context the calling thread's current one.
    /// </summary>
    public sealed class LabelPrinter : IDisposable
    {
        private bool network;
        private bool open;
        private IntPtr context;

        public string Port { get; }

        public LabelPrinter(string port, int handshake = 0)
        {
            Port = port;
            context = NativeMethods.LBL_CreateContext();
            if (context == IntPtr.Zero) throw new OutOfMemoryException("no memory for a connection context");
            NativeMethods.LBL_UseContext(context);
            try { Open(port, handshake); }
            catch
            {
                if (open) Dispose();
                else FreeContext();
                throw;
            }
        }

        private void FreeContext()
        {
            if (context == IntPtr.Zero) return;
            NativeMethods.LBL_UseContext(IntPtr.Zero);
            NativeMethods.LBL_FreeContext(context);
            context = IntPtr.Zero;
        }

        private void Open(string port, int handshake)
        {
            string portText = port.Trim().ToLowerInvariant();
            int baud = -1;
            if (portText.StartsWith("tcp:"))
            {
                string rest = port.Trim().Substring(4);
                int colon = rest.LastIndexOf(':');
                uint tcpPort;
                if (colon <= 0 || !uint.TryParse(rest.Substring(colon + 1), out tcpPort) || tcpPort > 65535)
                    throw new ArgumentException("expected tcp:ADDRESS:PORT, got " + port);
                string address = rest.Substring(0, colon);
                if (address.StartsWith("[") && address.EndsWith("]")) address = address.Substring(1, address.Length - 2);
                network = true;
                Errors.Check("LBL_ConnectEx", NativeMethods.LBL_ConnectEx(address, tcpPort, 0));
                open = true;
                return;
            }
            int number;
            if (portText == "file") number = 0;
            else if (portText == "usb") number = 255;
            else if (portText.Length == 4 && portText.StartsWith("lpt") && portText[3] >= '1' && portText[3] <= '3') number = portText[3] - '0';
            else if (portText.StartsWith("com") && portText.Length >= 4 && portText[3] >= '1' && portText[3] <= '3' &&
                     (portText.Length == 4 || (portText[4] == ':' && int.TryParse(portText.Substring(5), out baud) && baud > 0)))
                number = 3 + (portText[3] - '0');
            else if (portText.StartsWith("usb:") && int.TryParse(portText.Substring(4), out number) && number >= 1 && number <= 65535)
                number += 6;
            else
                throw new ArgumentException("unknown port " + port);
            Errors.Check("OpenPort", NativeMethods.OpenPort(number));
            open = true;
            if (baud > 0) Errors.Check("SetPCComPort", NativeMethods.SetPCComPort((uint)baud, handshake));
        }

        public bool IsClosed { get { return !open; } }

        public void Dispose()
        {
            if (!open) return;
            open = false;
            NativeMethods.LBL_UseContext(context);
            if (network) NativeMethods.LBL_CloseConnect();
            else NativeMethods.ClosePort();
            FreeContext();
        }

        private int Run(string call, int result) { return Errors.Check(call, result); }

        private void MustBeOpen()
        {
            if (!open) throw new ObjectDisposedException("LabelPrinter", "the connection to " + Port + " is closed");
            NativeMethods.LBL_UseContext(context);
        }

        public void Clear() { MustBeOpen(); Run("LBL_ClearBuffer", NativeMethods.LBL_ClearBuffer()); }
        public void Darkness(int level) { MustBeOpen(); Run("LBL_SetDarkness", NativeMethods.LBL_SetDarkness(level)); }
        public void Speed(int speed) { MustBeOpen(); Run("LBL_SetPrintSpeed", NativeMethods.LBL_SetPrintSpeed(speed)); }

        /// <summary>Label height with its gap (or black mark), and width, in dots.</summary>
        public void Label(int width, int height, int gap = 0, int offset = 0, bool mark = false)
        {
            MustBeOpen();
            Run("LBL_SetLabelHeight", NativeMethods.LBL_SetLabelHeight(height, gap, offset, mark ? 1 : 0));
            Run("LBL_SetLabelWidth", NativeMethods.LBL_SetLabelWidth(width));
        }

        /// <summary>Text in a printer font: 1 to 5, or 'A' to 'Z' and 'a'.</summary>
        public void Text(int x, int y, string text, char font = (char)3, int rotation = 0, int xScale = 1,
                         int yScale = 1, bool reverse = false)
        {
            MustBeOpen();
            if (font >= '1' && font <= '5') font = (char)(font - '0');
            Run("LBL_DrawText", NativeMethods.LBL_DrawText(x, y, rotation, font, xScale, yScale, reverse ? 'R' : 'N', text));
        }

        public void Barcode(int x, int y, string data, string type = "128", int narrow = 2, int wide = 4,
                            int height = 80, bool readable = true, int rotation = 0)
        {
            MustBeOpen();
            Run("LBL_DrawBarcode", NativeMethods.LBL_DrawBarcode(x, y, rotation, type, narrow, wide, height,
                                                                 readable ? 'B' : 'N', data));
        }

        /// <summary>A QR symbol encoded by the library, sent as the binary graphic <paramref name="name"/>;
        /// ecLevel 0 to 3 (L, M, Q, H), version 0 for the smallest, mask 8 for the best.</summary>
        public void Qr(int x, int y, string data, uint module = 4, int ecLevel = 1, int version = 0, int mask = 8,
                       uint rotation = 0, string name = "QR")
        {
            MustBeOpen();
            Run("LBL_DrawBar2D_QREx", NativeMethods.LBL_DrawBar2D_QREx(x, y, rotation, module, ecLevel, version, mask,
                                                                       name, data));
        }

        public void Box(int x, int y, int xEnd, int yEnd, int thickness = 1)
        {
            MustBeOpen();
            Run("LBL_DrawRectangle", NativeMethods.LBL_DrawRectangle(x, y, thickness, xEnd, yEnd));
        }

        public void Line(int x, int y, int width, int height)
        {
            MustBeOpen();
            Run("LBL_DrawLineOr", NativeMethods.LBL_DrawLineOr(x, y, width, height));
        }

        public void SendFile(string path)
        {
            MustBeOpen();
            Run("LBL_SendFile", NativeMethods.LBL_SendFile(path));
        }

        public void Print(int copies = 1, int count = 1)
        {
            MustBeOpen();
            Run("LBL_PrintLabel", NativeMethods.LBL_PrintLabel(count, copies));
        }
    }
}
