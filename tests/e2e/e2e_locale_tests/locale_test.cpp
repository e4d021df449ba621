// The OEM code page that the system gives the process's locale. CTest starts
// this program with LC_ALL=ru_RU.UTF-8: on Windows (and wine) the OEM code
// page is then 866, and on Linux the library maps the locale to 866 itself.
#include <gtest/gtest.h>

#include <string>

#include "support/library.h"
#include "support/wide.h"

namespace tavlen::test {
namespace {

TEST(Locale, RussianLocaleGivesCodePage866) {
    const Library& l = Lib();
    ScratchDir dir;
    SetEnv("TAVLEN_OEMCP", nullptr);
    ASSERT_EQ(l.OpenPort(0), 0);
    // Ж, я and ё are in 866; é is not.
    EXPECT_EQ(l.LBL_DrawText(0, 0, 0, 1, 1, 1, u'N', TX("\u0416\u044f\u0451\u00e9")), 0);
    EXPECT_EQ(l.LBL_DrawBar2D_DATAMATRIX(0, 0, 0, 0, 0, 1, TX("\u0410")), 0);
    l.ClosePort();
    EXPECT_EQ(ReadFile(dir.path() / "PBuffi.txt"),
              "T0,0,0,1,1,1,N,\"\x86\xef\xf1?\"\r\n"
              "b0,0,DX,0,0,o0,m1,\"\x80\"\"\r\n");
}

}  // namespace
}  // namespace tavlen::test
