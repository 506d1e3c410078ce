// SPDX-License-Identifier: MIT
// The piece of a line that the text export saves, for any UTF-16 line: a run of the line itself,
// at most ten code units long, with no code unit up to U+0020 at either end, and valid UTF-16
// whenever the line is.
#include "FuzzSupport.h"
#include "SuzhouPart.h"

#include <functional>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<char16_t> units = fuzz::CodeUnits({data, size});
    const std::u16string_view line(units.data(), units.size());

    const std::u16string_view piece = quenzar::ExtractSuzhouPart(line);
    FUZZ_CHECK(piece.size() <= 10);
    if (fuzz::IsValidUtf16(line)) FUZZ_CHECK(fuzz::IsValidUtf16(piece));
    if (piece.empty()) return 0;
    const std::less_equal<const char16_t *> notAfter;
    FUZZ_CHECK(notAfter(line.data(), piece.data()));
    FUZZ_CHECK(notAfter(piece.data() + piece.size(), line.data() + line.size()));
    FUZZ_CHECK(piece.front() > u' ' && piece.back() > u' ');
    return 0;
}
