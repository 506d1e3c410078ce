// SPDX-License-Identifier: MIT
#include "PageWriters.h"

#include "document/PageDocuments.h"

namespace quenzar::web {

namespace {

recognition::PageResult resultOf(const recognition::PageReading &page, std::string_view file,
                                 const std::vector<bool> &corrected = {})
{
    recognition::PageResult result;
    result.file = std::string(file);
    result.reading = page;
    result.corrected = corrected;
    return result;
}

recognition::DocumentOptions stamped(std::string_view created)
{
    recognition::DocumentOptions options;
    options.created = std::string(created);
    return options;
}

} // namespace

std::string PageJson(const recognition::PageReading &page, std::string_view file,
                     const std::vector<bool> &corrected)
{
    std::string out;
    recognition::AppendPageJson(out, resultOf(page, file, corrected));
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::string PageCsv(const recognition::PageReading &page, std::string_view file, bool mark,
                    const std::vector<bool> &corrected)
{
    const recognition::PageResult result = resultOf(page, file, corrected);
    std::string csv = recognition::PageCsvDocument({&result, 1});
    constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
    if (!mark && csv.starts_with(ByteOrderMark))
        csv.erase(0, ByteOrderMark.size());
    return csv;
}

std::string PageXml(const recognition::PageReading &page, std::string_view file,
                    const std::vector<bool> &corrected, std::string_view created)
{
    return recognition::PageXmlDocument(resultOf(page, file, corrected), stamped(created));
}

std::string PageAlto(const recognition::PageReading &page, std::string_view file,
                     const std::vector<bool> &corrected, std::string_view created)
{
    return recognition::AltoDocument(resultOf(page, file, corrected), stamped(created));
}

std::string PageHocr(const recognition::PageReading &page, std::string_view file)
{
    return recognition::HocrDocument(resultOf(page, file));
}

} // namespace quenzar::web
