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

} // namespace

std::string PageJson(const recognition::PageReading &page, std::string_view file)
{
    std::string out;
    recognition::AppendPageJson(out, resultOf(page, file));
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::string PageCsv(const recognition::PageReading &page, std::string_view file, bool mark)
{
    const recognition::PageResult result = resultOf(page, file);
    return recognition::PageCsvDocument({&result, 1}, mark);
}

std::string PageXml(const recognition::PageReading &page, std::string_view file,
                    const std::vector<bool> &corrected, std::string_view created)
{
    return recognition::PageXmlDocument(resultOf(page, file, corrected), {std::string(created), {}});
}

} // namespace quenzar::web
