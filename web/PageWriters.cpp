// SPDX-License-Identifier: MIT
#include "PageWriters.h"

#include "document/PageDocuments.h"

#include <utility>

namespace quenzar::web {

namespace {

// Wraps a bare reading in the result type the document writers take. Only the file name and the
// reading are set; other fields keep their defaults.
recognition::PageResult resultOf(const recognition::PageReading &page, std::string_view file)
{
    recognition::PageResult result;
    result.file = std::string(file);
    result.reading = page;
    return result;
}

std::string oneLine(std::string json)
{
    // Drops at most one trailing newline, so "{}\n" becomes "{}". The empty check must come first,
    // because back() on an empty string is undefined.
    if (!json.empty() && json.back() == '\n')
        json.pop_back();
    return json;
}

recognition::DocumentOptions stamped(std::string_view created)
{
    recognition::DocumentOptions options;
    options.created = std::string(created);
    return options;
}

} // namespace

std::string PageJson(const recognition::PageReading &page, std::string_view file)
{
    std::string out;
    recognition::AppendPageJson(out, resultOf(page, file));
    return oneLine(std::move(out));
}

std::string ReviewDocument(const recognition::review::Review &review, std::string_view file,
                           ReviewKind kind, std::string_view created)
{
    // Built once for all three kinds, so each one shows the same corrections and doubt.
    const recognition::PageResult result = recognition::ReviewedPage(review, std::string(file));
    std::string out;
    switch (kind) {
    case ReviewKind::Csv:
        return recognition::PageCsvDocument({&result, 1});
    case ReviewKind::PageXml:
        // Only this kind uses the creation time; CSV and JSON ignore it.
        return recognition::PageXmlDocument(result, stamped(created));
    // Leaves the switch for the append-and-trim steps below, while the other cases return
    // directly.
    case ReviewKind::Json:
        break;
    }
    recognition::AppendPageJson(out, result);
    return oneLine(std::move(out));
}

std::string PageHocr(const recognition::PageReading &page, std::string_view file)
{
    return recognition::HocrDocument(resultOf(page, file));
}

} // namespace quenzar::web
