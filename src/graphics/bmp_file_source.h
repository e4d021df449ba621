// A BMP reader's source over an open file: reads at an offset, -1 when the
// read fails.
#pragma once

#include <cstdint>

#include "graphics/bmp.h"
#include "platform/platform.h"

namespace tavlen::bmp {

class FileSource final : public Source {
public:
    explicit FileSource(platform::FileHandle h) : h_(h) {}
    std::int64_t Read(std::uint64_t offset, std::uint8_t* out, std::uint32_t capacity) override {
        const platform::ReadResult r = platform::ReadFileAt(h_, offset, out, capacity);
        if (r.status != platform::ReadResult::Status::kRead || r.count > capacity) return -1;
        return r.count;
    }

private:
    platform::FileHandle h_;
};

}  // namespace tavlen::bmp
