/* A program outside the library's tree: writes a small label to the capture
 * file "PBuffi.txt" in the current directory, as an application would, after
 * checking that the library it loaded is the version of the headers it was
 * compiled with. */
#include <stdio.h>
#include <string.h>

#include "tavlen.h"
#include "tavlen_version.h"

#if defined(_WIN32)
#  define TEXT16(s) L##s
#else
#  define TEXT16(s) u##s
#endif

int main(void) {
    int32_t results[6];
    int i;
    char version[16];
    if (LBL_GetVersion(version, (int32_t)sizeof version) != 0 || strcmp(version, TAVLEN_VERSION) != 0) {
        fprintf(stderr, "the library is version '%s', the header %s\n", version, TAVLEN_VERSION);
        return 1;
    }
    results[0] = OpenPort(0);
    results[1] = LBL_ClearBuffer();
    results[2] = LBL_SetDarkness(8);
    results[3] = LBL_SetLabelWidth(832);
    results[4] = LBL_DrawText(10, 20, 0, 3, 1, 1, 'N', TEXT16("ABC"));
    results[5] = LBL_PrintLabel(1, 1);
    ClosePort();
    for (i = 0; i < 6; ++i) {
        if (results[i] != 0) {
            fprintf(stderr, "call %d failed: %d\n", i, (int)results[i]);
            return 1;
        }
    }
    return 0;
}
