{ Pascal binding of the TAVLEN label printer library: every export as
  tavlen.h declares it, for Free Pascal and Delphi.

  Calling convention: cdecl. On 64-bit Windows there is one calling
  convention, which Delphi's cdecl and stdcall both name; Linux uses cdecl.
  Text parameters are NUL-terminated UTF-16 strings: PWideChar on Windows, a
  pointer to 16-bit UnicodeChar units on Linux (Free Pascal's WideChar and
  UnicodeChar are 16 bits on every target, unlike C's wchar_t). Pass
  PTavlenChar(UnicodeString(S)). Integers have the C widths: Int32 is
  int32_t, UInt32 is uint32_t.

  On Linux the program links against libtavlen.so (-Fl<dir> for fpc, and the
  directory on LD_LIBRARY_PATH at run time). }
unit tavlen;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}

interface

const
{$IFDEF MSWINDOWS}
  TavlenLibrary = 'TAVLEN.dll';
{$ELSE}
  TavlenLibrary = 'tavlen';
{$ENDIF}

type
{$IFDEF MSWINDOWS}
  TavlenChar = WideChar;
  PTavlenChar = PWideChar;
{$ELSE}
  TavlenChar = UnicodeChar;
  PTavlenChar = PUnicodeChar;
{$ENDIF}
  { LBL_UsbPrinterInfo: one USB printer interface that LBL_ListUsbPrinters lists. }
  TUsbPrinterInfo = record
    DevicePath: array[0..259] of TavlenChar;
    Serial: array[0..127] of TavlenChar;
    VendorId: Int32;
    ProductId: Int32;
    PortNumber: Int32;
    OpenPortNumber: Int32;
    Reason: Int32;
    PathCut: Int32;
  end;
  PUsbPrinterInfo = ^TUsbPrinterInfo;
  PTavlenInt32 = ^Int32;
  { The progress callback of LBL_SendFileProgress: non-zero stops the transfer. }
  TSendProgress = function(Sent: UInt64; Total: UInt64; Context: Pointer): Int32; cdecl;
  { LBL_Context*: a connection context, as LBL_CreateContext gives it out. }
  PTavlenContext = Pointer;

function OpenPort(Port: Int32): Int32; cdecl; external TavlenLibrary name 'OpenPort';
procedure ClosePort; cdecl; external TavlenLibrary name 'ClosePort';
function LBL_OpenFile(Path: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_OpenFile';
function LBL_GetErrState: Int32; cdecl; external TavlenLibrary name 'LBL_GetErrState';
function SetPCComPort(BaudRate: UInt32; Handshake: Int32): Int32; cdecl; external TavlenLibrary name 'SetPCComPort';
function LBL_Connect(Address: PTavlenChar; Port: UInt32): Int32; cdecl; external TavlenLibrary name 'LBL_Connect';
procedure LBL_CloseConnect; cdecl; external TavlenLibrary name 'LBL_CloseConnect';
function LBL_ConnectEx(Host: PTavlenChar; Port: UInt32; TimeoutMs: UInt32): Int32; cdecl; external TavlenLibrary name 'LBL_ConnectEx';
function LBL_SetTimeouts(ConnectMs: UInt32; WriteStallMs: UInt32; SendMs: UInt32; ReadMs: UInt32): Int32; cdecl; external TavlenLibrary name 'LBL_SetTimeouts';
function LBL_SetPortWriteTimeout(Ms: UInt32): Int32; cdecl; external TavlenLibrary name 'LBL_SetPortWriteTimeout';
function LBL_AddUsbPrinterId(VendorId: UInt32; ProductId: UInt32): Int32; cdecl; external TavlenLibrary name 'LBL_AddUsbPrinterId';
function LBL_GetInfo: Int32; cdecl; external TavlenLibrary name 'LBL_GetInfo';
function LBL_ClearBuffer: Int32; cdecl; external TavlenLibrary name 'LBL_ClearBuffer';
function LBL_SetDarkness(Darkness: Int32): Int32; cdecl; external TavlenLibrary name 'LBL_SetDarkness';
function LBL_SetPrintSpeed(Speed: Int32): Int32; cdecl; external TavlenLibrary name 'LBL_SetPrintSpeed';
function LBL_SetLabelHeight(Height: Int32; Gap: Int32; Offset: Int32; MarkFlag: Int32): Int32; cdecl; external TavlenLibrary name 'LBL_SetLabelHeight';
function LBL_SetLabelWidth(Width: Int32): Int32; cdecl; external TavlenLibrary name 'LBL_SetLabelWidth';
function LBL_SetDirection(Direction: TavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_SetDirection';
function LBL_SetCoordinateOrigin(X: Int32; Y: Int32): Int32; cdecl; external TavlenLibrary name 'LBL_SetCoordinateOrigin';
function LBL_PrintLabel(Count: Int32; Copies: Int32): Int32; cdecl; external TavlenLibrary name 'LBL_PrintLabel';
function LBL_PrintLabelAuto(Count: Int32; Copies: Int32): Int32; cdecl; external TavlenLibrary name 'LBL_PrintLabelAuto';
function LBL_DrawText(X: Int32; Y: Int32; Rotation: Int32; Font: TavlenChar; XMultiplier: Int32; YMultiplier: Int32; Reverse: TavlenChar; Text: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_DrawText';
function LBL_DrawTextEx(X: Int32; Y: Int32; Rotation: Int32; Font: TavlenChar; XMultiplier: Int32; YMultiplier: Int32; Reverse: TavlenChar; Text: PTavlenChar; Plain: Int32): Int32; cdecl; external TavlenLibrary name 'LBL_DrawTextEx';
function LBL_SoftFontList: Int32; cdecl; external TavlenLibrary name 'LBL_SoftFontList';
function LBL_SoftFontDel(FontName: TavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_SoftFontDel';
function LBL_SetFontGap(Gap: Int32): Int32; cdecl; external TavlenLibrary name 'LBL_SetFontGap';
function LBL_SetBarCodeFontName(FontName: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_SetBarCodeFontName';
function LBL_SetCharSets(Number: Int32; Letter: AnsiChar; Name: PAnsiChar): Int32; cdecl; external TavlenLibrary name 'LBL_SetCharSets';
function LBL_RenameDownloadFont(Number: Int32; Letter: AnsiChar; Name: PAnsiChar): Int32; cdecl; external TavlenLibrary name 'LBL_RenameDownloadFont';
function LBL_DrawBarcode(X: Int32; Y: Int32; Rotation: Int32; CodeType: PTavlenChar; Field5: Int32; Field6: Int32; Field7: Int32; TextFlag: TavlenChar; Data: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_DrawBarcode';
function LBL_DrawBarcodeEx(X: Int32; Y: Int32; Rotation: Int32; CodeType: PTavlenChar; Field5: Int32; Field6: Int32; Field7: Int32; TextFlag: TavlenChar; Data: PTavlenChar; Plain: Int32): Int32; cdecl; external TavlenLibrary name 'LBL_DrawBarcodeEx';
function LBL_DrawBar2D_DATAMATRIX(X: Int32; Y: Int32; Field3: Int32; Field4: Int32; OField: Int32; MField: Int32; Data: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_DrawBar2D_DATAMATRIX';
function LBL_DrawBar2D_QR(X: Int32; Y: Int32; Field3: Int32; Field4: Int32; OField: Int32; RField: Int32; MField: Int32; GField: Int32; SField: Int32; Data: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_DrawBar2D_QR';
function LBL_DrawBar2D_MaxiCode(X: Int32; Y: Int32; Field3: Int32; Field4: Int32; Data: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_DrawBar2D_MaxiCode';
function LBL_DrawBar2D_Pdf417(X: Int32; Y: Int32; Field3: Int32; Field4: Int32; SField: Int32; CField: Int32; XField: Int32; YField: Int32; RField: Int32; LField: Int32; TField: Int32; OField: Int32; Data: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_DrawBar2D_Pdf417';
function LBL_DrawBar2D_HANXIN(X: Int32; Y: Int32; Field3: Int32; Field4: Int32; OField: Int32; RField: Int32; MField: Int32; GField: Int32; SField: Int32; Data: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_DrawBar2D_HANXIN';
function LBL_DrawRectangle(X: Int32; Y: Int32; Field3: Int32; Field4: Int32; Field5: Int32): Int32; cdecl; external TavlenLibrary name 'LBL_DrawRectangle';
function LBL_DrawLineXor(X: Int32; Y: Int32; Field3: Int32; Field4: Int32): Int32; cdecl; external TavlenLibrary name 'LBL_DrawLineXor';
function LBL_DrawLineOr(X: Int32; Y: Int32; Field3: Int32; Field4: Int32): Int32; cdecl; external TavlenLibrary name 'LBL_DrawLineOr';
function LBL_DrawDiagonal(X: Int32; Y: Int32; Field3: Int32; Field4: Int32; Field5: Int32): Int32; cdecl; external TavlenLibrary name 'LBL_DrawDiagonal';
function LBL_DrawWhiteLine(X: Int32; Y: Int32; Field3: Int32; Field4: Int32): Int32; cdecl; external TavlenLibrary name 'LBL_DrawWhiteLine';
function LBL_FormList: Int32; cdecl; external TavlenLibrary name 'LBL_FormList';
function LBL_FormDel(FormName: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_FormDel';
function LBL_FormDownload(FormName: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_FormDownload';
function LBL_FormEnd: Int32; cdecl; external TavlenLibrary name 'LBL_FormEnd';
function LBL_ExecForm(FormName: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_ExecForm';
function LBL_DefineCounter(Number: Int32; Width: Int32; Justify: TavlenChar; PlainText: PTavlenChar; QuotedText: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_DefineCounter';
function LBL_DefineVariable(Number: Int32; Width: Int32; Justify: TavlenChar; QuotedText: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_DefineVariable';
function LBL_Download: Int32; cdecl; external TavlenLibrary name 'LBL_Download';
function LBL_DownloadInitVar(Text: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_DownloadInitVar';
function LBL_SendFile(Path: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_SendFile';
function LBL_GetUSBID(UsbId: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_GetUSBID';
function LBL_DisableBackFeed: Int32; cdecl; external TavlenLibrary name 'LBL_DisableBackFeed';
function LBL_EnableBackFeed(BackFeed: Int32): Int32; cdecl; external TavlenLibrary name 'LBL_EnableBackFeed';
function LBL_PrintConfiguration: Int32; cdecl; external TavlenLibrary name 'LBL_PrintConfiguration';
function LBL_SetPrinterState(State: TavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_SetPrinterState';
function LBL_EnableFLASH: Int32; cdecl; external TavlenLibrary name 'LBL_EnableFLASH';
function LBL_DisableFLASH: Int32; cdecl; external TavlenLibrary name 'LBL_DisableFLASH';
function LBL_FeedMedia: Int32; cdecl; external TavlenLibrary name 'LBL_FeedMedia';
function LBL_MediaDetect: Int32; cdecl; external TavlenLibrary name 'LBL_MediaDetect';
function LBL_CutPage(Count: UInt32): Int32; cdecl; external TavlenLibrary name 'LBL_CutPage';
function LBL_CutPageEx(Count: UInt32): Int32; cdecl; external TavlenLibrary name 'LBL_CutPageEx';
function LBL_Reset: Int32; cdecl; external TavlenLibrary name 'LBL_Reset';
function LBL_FeedBack: Int32; cdecl; external TavlenLibrary name 'LBL_FeedBack';
function LBL_ErrorReport(Port: Int32; ComPort: Int32; BaudRate: UInt32; Handshake: Int32; WaitCount: Int32): Int32; cdecl; external TavlenLibrary name 'LBL_ErrorReport';
function LBL_ErrorReportUSB(UsbPort: Int32): Int32; cdecl; external TavlenLibrary name 'LBL_ErrorReportUSB';
function LBL_ReadRFTagData(Port: Int32; ComPort: Int32; BaudRate: UInt32; Handshake: Int32; WaitCount: Int32; Field1: Int32; Field2: Int32; Field3: Int32; TagData: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_ReadRFTagData';
function LBL_ReadRFTagDataUSB(UsbPort: Int32; Field1: Int32; Field2: Int32; Field3: Int32; TagData: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_ReadRFTagDataUSB';
function LBL_ReadRFTagDataNet(Address: PTavlenChar; TcpPort: UInt32; Field1: Int32; Field2: Int32; Field3: Int32; TagData: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_ReadRFTagDataNet';
function LBL_RWRFIDLabel(Field1: Int32; Field2: Int32; Field3: Int32; Field4: Int32; Field5: Int32; Data: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_RWRFIDLabel';
function LBL_SetRFLabelPWAndLockRFLabel(Field1: Int32; Field2: Int32; Password: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_SetRFLabelPWAndLockRFLabel';
function LBL_SetRFIDLabelRetryCount(RetryCount: Int32): Int32; cdecl; external TavlenLibrary name 'LBL_SetRFIDLabelRetryCount';
function LBL_SetRFID(Field1: Int32; Field2: Int32; Field3: Int32; Field4: Int32; Field5: Int32): Int32; cdecl; external TavlenLibrary name 'LBL_SetRFID';
function LBL_PcxGraphicsList: Int32; cdecl; external TavlenLibrary name 'LBL_PcxGraphicsList';
function LBL_PcxGraphicsDel(GraphicName: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_PcxGraphicsDel';
function LBL_PcxGraphicsDownload(GraphicName: PTavlenChar; Path: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_PcxGraphicsDownload';
function LBL_DrawPcxGraphics(X: Int32; Y: Int32; GraphicName: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_DrawPcxGraphics';
function LBL_PrintPCX(X: Int32; Y: Int32; Path: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_PrintPCX';
function LBL_BmpGraphicsDownload(GraphicName: PTavlenChar; Path: PTavlenChar; Rotation: UInt32): Int32; cdecl; external TavlenLibrary name 'LBL_BmpGraphicsDownload';
function LBL_DrawTextTrueTypeW(X: Int32; Y: Int32; FontHeight: Int32; FontWidth: Int32; FaceName: PTavlenChar; Orientation: Int32; Weight: Int32; Italic: UInt32; Underline: UInt32; StrikeOut: UInt32; GraphicName: PTavlenChar; Text: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_DrawTextTrueTypeW';
function LBL_BinGraphicsList: Int32; cdecl; external TavlenLibrary name 'LBL_BinGraphicsList';
function LBL_BinGraphicsDel(GraphicName: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_BinGraphicsDel';
function LBL_BinGraphicsDownload(GraphicName: PTavlenChar; RowBytes: Int32; Rows: Int32; Bitmap: PByte): Int32; cdecl; external TavlenLibrary name 'LBL_BinGraphicsDownload';
function LBL_RecallBinGraphics(X: Int32; Y: Int32; GraphicName: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_RecallBinGraphics';
function LBL_DrawBinGraphics(X: Int32; Y: Int32; RowBytes: Int32; Rows: Int32; Bitmap: PByte): Int32; cdecl; external TavlenLibrary name 'LBL_DrawBinGraphics';
function LBL_DrawBar2D_QREx(X: Int32; Y: Int32; Rotation: UInt32; ModuleSize: UInt32; EcLevel: Int32; Version: Int32; Mask: Int32; GraphicName: PTavlenChar; Data: PTavlenChar): Int32; cdecl; external TavlenLibrary name 'LBL_DrawBar2D_QREx';
function LBL_DrawImage(X: Int32; Y: Int32; Path: PTavlenChar; WidthDots: Int32; HeightDots: Int32; Rotation: Int32; Mode: Int32): Int32; cdecl; external TavlenLibrary name 'LBL_DrawImage';
function LBL_ImageDownload(GraphicName: PTavlenChar; Path: PTavlenChar; WidthDots: Int32; HeightDots: Int32; Rotation: Int32; Mode: Int32): Int32; cdecl; external TavlenLibrary name 'LBL_ImageDownload';
function LBL_GetImageSize(Path: PTavlenChar; Width: PTavlenInt32; Height: PTavlenInt32): Int32; cdecl; external TavlenLibrary name 'LBL_GetImageSize';
function LBL_DrawPixels(X: Int32; Y: Int32; Pixels: PByte; Width: Int32; Height: Int32; Stride: Int32; Format: Int32; WidthDots: Int32; HeightDots: Int32; Rotation: Int32; Mode: Int32): Int32; cdecl; external TavlenLibrary name 'LBL_DrawPixels';
function LBL_PixelsDownload(GraphicName: PTavlenChar; Pixels: PByte; Width: Int32; Height: Int32; Stride: Int32; Format: Int32; WidthDots: Int32; HeightDots: Int32; Rotation: Int32; Mode: Int32): Int32; cdecl; external TavlenLibrary name 'LBL_PixelsDownload';
function LBL_GetErrorText(Code: Int32): PAnsiChar; cdecl; external TavlenLibrary name 'LBL_GetErrorText';
function LBL_GetLastErrorDetail(Buffer: PAnsiChar; Size: Int32): Int32; cdecl; external TavlenLibrary name 'LBL_GetLastErrorDetail';
function LBL_GetVersion(Buffer: PAnsiChar; Size: Int32): Int32; cdecl; external TavlenLibrary name 'LBL_GetVersion';
function LBL_ListUsbPrinters(Records: PUsbPrinterInfo; Capacity: Int32; Count: PTavlenInt32): Int32; cdecl; external TavlenLibrary name 'LBL_ListUsbPrinters';
function LBL_SendFileProgress(Path: PTavlenChar; Progress: TSendProgress; Context: Pointer): Int32; cdecl; external TavlenLibrary name 'LBL_SendFileProgress';
function LBL_CreateContext: PTavlenContext; cdecl; external TavlenLibrary name 'LBL_CreateContext';
function LBL_UseContext(Context: PTavlenContext): Int32; cdecl; external TavlenLibrary name 'LBL_UseContext';
function LBL_FreeContext(Context: PTavlenContext): Int32; cdecl; external TavlenLibrary name 'LBL_FreeContext';

{ What a code means, for every call that returns it. }
function TavlenErrorText(Code: Int32): UTF8String;
{ The stored code as one line: the call, the code, its meaning and, where a
  system call failed, the system's reason. }
function TavlenLastErrorDetail: UTF8String;

implementation

function TavlenErrorText(Code: Int32): UTF8String;
var
  Text: PAnsiChar;
  N: Integer;
begin
  { The bytes as they are: a PAnsiChar conversion would read them in the
    ANSI code page. }
  Text := LBL_GetErrorText(Code);
  N := 0;
  while Text[N] <> #0 do
    Inc(N);
  SetLength(Result, N);
  if N > 0 then
    Move(Text^, Result[1], N);
end;

function TavlenLastErrorDetail: UTF8String;
var
  Size, Len: Int32;
begin
  Size := 256;
  repeat
    SetLength(Result, Size);
    Len := LBL_GetLastErrorDetail(PAnsiChar(Result), Size);
    if Len < Size then
    begin
      SetLength(Result, Len);
      Exit;
    end;
    Size := Len + 1;
  until False;
end;

end.
