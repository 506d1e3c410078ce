// SPDX-License-Identifier: MIT
// The check of a picture file before decoding, as the page feeds it a piece at a time. Input: a
// piece size (first byte, plus one), then the bytes of a file.
//
// The file fed in pieces gets the same answer as the file fed whole: the same refusal, or the
// same kind and size; a size given is within the pixel limit.
#include "FuzzSupport.h"
#include "picture/PictureCheck.h"

#include <string>

namespace {

using namespace quenzar::recognition;

std::string answer(fuzz::Bytes file, std::size_t piece)
{
    try {
        PictureCheck check;
        for (std::size_t at = 0; at < file.size(); at += piece)
            check.feed(file.subspan(at, std::min(piece, file.size() - at)));
        const PictureHeader header = check.finish();
        FUZZ_CHECK(header.width > 0 && header.height > 0);
        FUZZ_CHECK(std::uint64_t(header.width) * header.height <= std::uint64_t(MaxImagePixels));
        return std::to_string(int(header.format)) + ' ' + std::to_string(header.width) + ' ' +
               std::to_string(header.height);
    } catch (const RecognitionError &error) {
        return error.code();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const fuzz::Bytes file(data + 1, size - 1);
    FUZZ_CHECK(answer(file, file.size() + 1) == answer(file, std::size_t(data[0]) + 1));
    return 0;
}
