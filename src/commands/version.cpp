// The library's version: LBL_GetVersion.
#include <cstddef>
#include <cstring>
#include <string_view>

#include "commands/command.h"
#include "tavlen.h"
#include "tavlen_version.h"

extern "C" TAVLEN_API int32_t LBL_GetVersion(char* buffer, int32_t size) {
    const tavlen::ContextLock contextLock;
    constexpr const char* kCall = "LBL_GetVersion";
    constexpr std::string_view kVersion = TAVLEN_VERSION;
    if (buffer == nullptr || size < 0 || static_cast<std::size_t>(size) <= kVersion.size()) {
        const tavlen::CallName name(kCall);
        return tavlen::StoreError(tavlen::codes::Of(kCall, tavlen::codes::Role::kRefused));
    }
    std::memcpy(buffer, kVersion.data(), kVersion.size());
    buffer[kVersion.size()] = '\0';
    return 0;
}
