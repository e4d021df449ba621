{ Writes one label to the capture file PBuffi.txt in the current directory
  and shows how a refused call reads. }
program sample;

{$IFDEF FPC}
  {$MODE DELPHI}
  {$CODEPAGE UTF8}
{$ENDIF}

uses
  tavlen;

procedure Check(const Call: string; Result: Int32);
begin
  if Result < 0 then
  begin
    WriteLn(Call, ' failed: ', TavlenLastErrorDetail);
    Halt(1);
  end;
end;

var
  Greeting: UnicodeString;
  Refused: Int32;
begin
  Greeting := 'Grüße';
  Check('OpenPort', OpenPort(0));
  Check('LBL_ClearBuffer', LBL_ClearBuffer);
  Check('LBL_SetLabelHeight', LBL_SetLabelHeight(400, 24, 0, 0));
  Check('LBL_SetLabelWidth', LBL_SetLabelWidth(832));
  Check('LBL_DrawText', LBL_DrawText(40, 30, 0, TavlenChar(4), 1, 1, 'N', PTavlenChar(Greeting)));
  Check('LBL_DrawBarcode', LBL_DrawBarcode(40, 100, 0, PTavlenChar(UnicodeString('128')), 2, 4, 80, 'B',
                                           PTavlenChar(UnicodeString('0123456789'))));
  Check('LBL_DrawRectangle', LBL_DrawRectangle(10, 10, 4, 820, 390));
  Check('LBL_PrintLabel', LBL_PrintLabel(1, 2));
  Refused := LBL_PrintLabel(1, 0);
  WriteLn('refused: ', Refused, ': ', TavlenLastErrorDetail);
  WriteLn(TavlenErrorText(-2010));
  ClosePort;
end.
