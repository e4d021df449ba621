// The fake platform's picture codecs: scripted decoded pixels for files of
// the fake file system, and faults on request.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tavlen::fake {

// What the codecs decode from the file at a path. A file without a script
// is one no codec takes (kNotPicture), which leaves it to the core's own
// readers.
struct FakePicture {
    platform::PictureOpenResult::Status openStatus = platform::PictureOpenResult::Status::kOpened;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string rgba;  // width x height x 4 bytes, rows from the top
    // Reads that reach this row fail with `failure` (-1: never).
    std::int64_t failAtRow = -1;
    platform::PictureRead failure = platform::PictureRead::kDamaged;
};

struct FakePictures {
    std::map<std::u16string, FakePicture> byPath;
    int opens = 0;
    int live = 0;                      // opened and not yet closed
    std::vector<std::uint32_t> bands;  // the row count of each read
};

FakePictures& Pictures();
void ResetPictures();

}  // namespace tavlen::fake
