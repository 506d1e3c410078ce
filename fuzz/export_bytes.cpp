// SPDX-License-Identifier: MIT
// The bytes of both export files for the lines of any UTF-16 text (split at LF).
//
// The text file is FF FE and then, for each line, its piece and CR LF, two bytes a code unit; its
// text is valid UTF-16 whenever the lines are. The CSV file is UTF-8 with a mark and one record a
// line, and it needs no replacement character for lines that hold none.
#include "ExportBytes.h"
#include "FuzzSupport.h"
#include "SuzhouPart.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<char16_t> units = fuzz::CodeUnits({data, size});
    const std::u16string_view text(units.data(), units.size());

    quenzar::TextExportBuilder textFile;
    quenzar::CsvExportBuilder csvFile;
    std::u16string expected;
    std::size_t lines = 0;
    for (std::size_t start = 0; start <= text.size(); ++lines) {
        const std::size_t end = std::min(text.find(u'\n', start), text.size());
        const std::u16string_view line = text.substr(start, end - start);
        textFile.addLine(line);
        csvFile.addLine(line);
        expected += quenzar::ExtractSuzhouPart(line);
        expected += u"\r\n";
        start = end + 1;
    }

    FUZZ_CHECK(textFile.pieceCount() == lines);
    FUZZ_CHECK(textFile.text() == expected);
    const std::string bytes = textFile.bytes();
    FUZZ_CHECK(bytes.size() == 2 + 2 * expected.size());
    FUZZ_CHECK(bytes.compare(0, 2, "\xFF\xFE") == 0);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        FUZZ_CHECK(static_cast<unsigned char>(bytes[2 + 2 * i]) == (expected[i] & 0xFF));
        FUZZ_CHECK(static_cast<unsigned char>(bytes[3 + 2 * i]) == (expected[i] >> 8));
    }
    const bool valid = fuzz::IsValidUtf16(text);
    if (valid) FUZZ_CHECK(fuzz::IsValidUtf16(textFile.text()));

    const std::string &csv = csvFile.bytes();
    FUZZ_CHECK(csv.compare(0, 3, "\xEF\xBB\xBF") == 0);
    if (valid && text.find(u'\uFFFD') == std::u16string_view::npos)
        FUZZ_CHECK(csv.find("\xEF\xBF\xBD") == std::string::npos);
    return 0;
}
