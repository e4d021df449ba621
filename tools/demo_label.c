/* Demo: composes one complete label and writes it to the capture file
 * "PBuffi.txt" in the current directory. No printer is needed. */
#include <stdio.h>

#include "tavlen.h"

static int check(const char *what, int32_t result) {
    if (result != 0) fprintf(stderr, "%s failed: %d\n", what, (int)result);
    return result != 0;
}

int main(void) {
    int failures = 0;
    if (check("OpenPort(0)", OpenPort(0))) return 1;
    failures += check("LBL_ClearBuffer", LBL_ClearBuffer());
    failures += check("LBL_SetDarkness", LBL_SetDarkness(10));
    failures += check("LBL_SetPrintSpeed", LBL_SetPrintSpeed(4));
    failures += check("LBL_SetLabelHeight", LBL_SetLabelHeight(400, 24, 0, 0));
    failures += check("LBL_SetLabelWidth", LBL_SetLabelWidth(832));
    failures += check("LBL_SetDirection", LBL_SetDirection((tavlen_char16)'T'));
    failures += check("LBL_SetCoordinateOrigin", LBL_SetCoordinateOrigin(0, 0));
    failures += check("LBL_GetInfo", LBL_GetInfo());
    failures += check("LBL_PrintLabel", LBL_PrintLabel(1, 1));
    ClosePort();
    if (failures != 0) return 1;
    printf("Label written to PBuffi.txt in the current directory.\n");
    return 0;
}
