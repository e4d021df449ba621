// The built library, loaded at run time and resolved by its exported names,
// the way an application loads it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tavlen.h"

namespace tavlen::test {

#define TAVLEN_EXPORTS(X)                                                                              \
    X(OpenPort) X(ClosePort) X(SetPCComPort) X(LBL_GetErrState) X(LBL_GetInfo) X(LBL_ClearBuffer)      \
    X(LBL_SetDarkness) X(LBL_Connect) X(LBL_CloseConnect)                                             \
    X(LBL_SetPrintSpeed) X(LBL_SetLabelHeight) X(LBL_SetLabelWidth) X(LBL_SetDirection)               \
    X(LBL_SetCoordinateOrigin) X(LBL_PrintLabel) X(LBL_PrintLabelAuto)                                 \
    X(LBL_DrawText) X(LBL_DrawTextEx) X(LBL_SoftFontList) X(LBL_SoftFontDel) X(LBL_SetFontGap)        \
    X(LBL_SetBarCodeFontName) X(LBL_SetCharSets) X(LBL_RenameDownloadFont) X(LBL_DrawBarcode)         \
    X(LBL_DrawBarcodeEx) X(LBL_DrawBar2D_DATAMATRIX) X(LBL_DrawBar2D_QR) X(LBL_DrawBar2D_MaxiCode)    \
    X(LBL_DrawBar2D_Pdf417) X(LBL_DrawBar2D_HANXIN) X(LBL_DrawRectangle) X(LBL_DrawLineXor)           \
    X(LBL_DrawLineOr) X(LBL_DrawDiagonal) X(LBL_DrawWhiteLine)                                         \
    X(LBL_SendFile) X(LBL_DisableBackFeed) X(LBL_EnableBackFeed) X(LBL_PrintConfiguration)            \
    X(LBL_SetPrinterState) X(LBL_EnableFLASH) X(LBL_DisableFLASH) X(LBL_FeedMedia) X(LBL_MediaDetect)  \
    X(LBL_CutPage) X(LBL_CutPageEx) X(LBL_Reset) X(LBL_FeedBack)                                       \
    X(LBL_FormList) X(LBL_FormDel) X(LBL_FormDownload) X(LBL_FormEnd) X(LBL_ExecForm)                  \
    X(LBL_DefineCounter) X(LBL_DefineVariable) X(LBL_Download) X(LBL_DownloadInitVar)                  \
    X(LBL_RWRFIDLabel) X(LBL_SetRFLabelPWAndLockRFLabel) X(LBL_SetRFIDLabelRetryCount) X(LBL_SetRFID)   \
    X(LBL_BinGraphicsList) X(LBL_BinGraphicsDel) X(LBL_BinGraphicsDownload) X(LBL_RecallBinGraphics)   \
    X(LBL_DrawBinGraphics) X(LBL_DrawBar2D_QREx) X(LBL_GetUSBID)                                        \
    X(LBL_PcxGraphicsList) X(LBL_PcxGraphicsDel) X(LBL_PcxGraphicsDownload) X(LBL_DrawPcxGraphics)     \
    X(LBL_PrintPCX) X(LBL_BmpGraphicsDownload) X(LBL_DrawTextTrueTypeW)                             \
    X(LBL_ErrorReport) X(LBL_ErrorReportUSB) X(LBL_ReadRFTagData) X(LBL_ReadRFTagDataUSB)              \
    X(LBL_ReadRFTagDataNet)                                                                            \
    X(LBL_ConnectEx) X(LBL_SetTimeouts) X(LBL_AddUsbPrinterId)

struct Library {
#define TAVLEN_MEMBER(name) decltype(&::name) name = nullptr;
    TAVLEN_EXPORTS(TAVLEN_MEMBER)
#undef TAVLEN_MEMBER
};

// Loads the library once per process; fails the test if it or one of its
// exports is missing.
const Library& Lib();

// Looks up one export by name; nullptr when it is not exported.
void* FindExport(const char* name);

// A fresh directory that becomes the current directory for the test's
// lifetime (the capture file lands in the current directory).
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, const std::string& bytes);

// Sets or clears an environment variable of this process.
void SetEnv(const char* name, const char* value);

// Fixture of the end-to-end tests: the loaded library, a scratch directory
// of the test's own as the current directory, and the port closed after the
// test. Fixtures that override SetUp or TearDown call these too.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override { lib = &Lib(); }
    void TearDown() override {
        if (lib != nullptr) lib->ClosePort();
    }
    // What the capture file "PBuffi.txt" holds.
    std::string Captured() const { return ReadFile(dir.path() / "PBuffi.txt"); }

    const Library* lib = nullptr;
    ScratchDir dir;
};

}  // namespace tavlen::test
