// SPDX-License-Identifier: MIT
#include "document/CsvDocument.h"

#include "ExportBytes.h"

namespace quenzar::recognition {

// Writes page readings as CSV: the header once, then AppendPageCsv() for each result, which adds
// to the caller's string and so also serves output built page by page.
std::string PageCsvHeader()
{
    // The literal is split after the mark because a hex escape runs on through any hex digit, and
    // the "f" of "file" is one.
    return "\xEF\xBB\xBF"
           "file,page,value,unit,place,digits,x,y,width,height,confidence,doubtful,corrected\r\n";
}

void AppendPageCsv(std::string &out, const PageResult &result)
{
    if (!result.error.empty())
        return;
    for (std::size_t i = 0; i < result.reading.amounts.size(); ++i) {
        // The index is needed as well as the amount: doubt and correction are looked up by
        // position.
        const PageAmount &amount = result.reading.amounts[i];
        AppendCsvField(out, std::string_view(result.file), true);
        out += ',' + std::to_string(result.page) + ',';
        AppendCsvField(out, std::string_view(amount.value), true);
        out += ',';
        AppendCsvField(out, std::u16string_view(amount.unit), true);
        out += ',';
        AppendCsvField(out, std::u16string_view(amount.place), true);
        out += ',';
        AppendCsvField(out, std::string_view(amount.reading.digits), true);
        out += ',' + std::to_string(amount.box.x) + ',' + std::to_string(amount.box.y) + ',' +
               std::to_string(amount.box.width) + ',' + std::to_string(amount.box.height) + ',';
        out += ConfidenceText(amount.confidence);
        out += AmountDoubtful(result, i) ? ",true" : ",false";
        // The list of corrections may be shorter than the amounts; those past its end count as not
        // corrected.
        out += i < result.corrected.size() && result.corrected[i] ? ",true\r\n" : ",false\r\n";
    }
}

std::string PageCsvDocument(std::span<const PageResult> results)
{
    std::string out = PageCsvHeader();
    for (const PageResult &result : results)
        AppendPageCsv(out, result);
    return out;
}

} // namespace quenzar::recognition
