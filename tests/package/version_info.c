/* Prints the version resource of a DLL as Windows reads it:
 *   version_info.exe PATH
 * One "key: value" line each for the fixed file and product versions and the
 * English string values. Exits 1 when the DLL has no version resource. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static void print_string(void* block, const wchar_t* key) {
    wchar_t query[128];
    wchar_t* value = NULL;
    UINT length = 0;
    swprintf(query, 128, L"\\StringFileInfo\\040904B0\\%ls", key);
    if (VerQueryValueW(block, query, (void**)&value, &length) && length > 0) {
        printf("%ls: %ls\n", key, value);
    } else {
        printf("%ls: (none)\n", key);
    }
}

int main(int argc, char** argv) {
    wchar_t path[MAX_PATH];
    if (argc != 2 || MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, path, MAX_PATH) == 0) return 2;
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) {
        printf("no version resource (error %lu)\n", (unsigned long)GetLastError());
        return 1;
    }
    void* block = malloc(size);
    if (block == NULL || !GetFileVersionInfoW(path, 0, size, block)) return 1;
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    if (!VerQueryValueW(block, L"\\", (void**)&fixed, &length) || length < sizeof *fixed) return 1;
    printf("file version: %u.%u.%u.%u\n", (unsigned)HIWORD(fixed->dwFileVersionMS),
           (unsigned)LOWORD(fixed->dwFileVersionMS), (unsigned)HIWORD(fixed->dwFileVersionLS),
           (unsigned)LOWORD(fixed->dwFileVersionLS));
    printf("product version: %u.%u.%u.%u\n", (unsigned)HIWORD(fixed->dwProductVersionMS),
           (unsigned)LOWORD(fixed->dwProductVersionMS), (unsigned)HIWORD(fixed->dwProductVersionLS),
           (unsigned)LOWORD(fixed->dwProductVersionLS));
    print_string(block, L"FileVersion");
    print_string(block, L"ProductVersion");
    print_string(block, L"ProductName");
    print_string(block, L"FileDescription");
    free(block);
    return 0;
}
