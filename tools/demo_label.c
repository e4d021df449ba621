/* Demo: composes one complete label and writes it to the capture file
 * "PBuffi.txt" in the current directory. No printer is needed. */
#include <stdio.h>

#include "tavlen.h"

/* Text arguments are UTF-16: wchar_t on Windows, char16_t elsewhere. */
#if defined(_WIN32)
#  define TEXT16(s) L##s
#else
/* The prefix is pasted directly onto the argument, so it must be a string literal; a variable's
   name would become a different identifier. */
#  define TEXT16(s) u##s
#endif

static int check(const char* what, int32_t result) {
    if (result != 0) fprintf(stderr, "%s failed: %d\n", what, (int)result);
    /* Yields 1 or 0 rather than the code itself, so callers can add results up: codes 5 and -5
       count as two failures instead of cancelling out. */
    return result != 0;
}

int main(void) {
    int failures = 0;
    /* Without an open port the run ends here, before any label call and without ClosePort. */
    if (check("OpenPort(0)", OpenPort(0))) return 1;
    /* From here a failure is only counted, so one run reports each label call that fails. */
    failures += check("LBL_ClearBuffer", LBL_ClearBuffer());
    failures += check("LBL_SetDarkness", LBL_SetDarkness(10));
    failures += check("LBL_SetPrintSpeed", LBL_SetPrintSpeed(4));
    failures += check("LBL_SetLabelHeight", LBL_SetLabelHeight(400, 24, 0, 0));
    failures += check("LBL_SetLabelWidth", LBL_SetLabelWidth(832));
    /* Single-letter options are passed as one UTF-16 unit, not as a TEXT16 string. */
    failures += check("LBL_SetDirection", LBL_SetDirection((tavlen_char16)'T'));
    failures += check("LBL_SetCoordinateOrigin", LBL_SetCoordinateOrigin(0, 0));
    failures += check("LBL_DrawRectangle", LBL_DrawRectangle(10, 10, 4, 820, 390));
    failures +=
        check("LBL_DrawText", LBL_DrawText(40, 30, 0, 4, 1, 1, (tavlen_char16)'N', TEXT16("TAVLEN demo label")));
    failures += check("LBL_DrawLineOr", LBL_DrawLineOr(40, 80, 740, 3));
    failures += check("LBL_DrawBarcode",
                      LBL_DrawBarcode(40, 100, 0, TEXT16("1"), 2, 4, 80, (tavlen_char16)'B', TEXT16("0123456789")));
    failures += check("LBL_DrawBar2D_QREx", LBL_DrawBar2D_QREx(560, 100, 0, 6, 1, 0, 8, TEXT16("DEMOQR"),
                                                               TEXT16("https://example.com/tavlen")));
    failures += check("LBL_GetInfo", LBL_GetInfo());
    failures += check("LBL_PrintLabel", LBL_PrintLabel(1, 1));
    /* Reached even after failed label calls, so both exits below leave with the port closed. */
    ClosePort();
    if (failures != 0) return 1;
    printf("Label written to PBuffi.txt in the current directory.\n");
    return 0;
}
