// SPDX-License-Identifier: MIT
#include "PageSave.h"

#include "document/PageDocuments.h"

#include <algorithm>

namespace {

using namespace quenzar::recognition;

// The rows as the core's documents take them: an amount a row, corrected when the user wrote in
// it or drew it.
PageResult resultOf(const PageSheet &sheet)
{
    PageResult result;
    result.file = sheet.imageName.toStdString();
    result.reading.width = sheet.width;
    result.reading.height = sheet.height;
    for (const PageRow &row : sheet.rows) {
        PageAmount amount;
        amount.reading.digits = row.digits.toStdString();
        const float confidence = row.confidence < 0 ? 1.0f : row.confidence;
        for (qsizetype i = 0; i < row.digits.size(); ++i) {
            const float glyph = i < row.glyphConfidences.size() ? row.glyphConfidences[i]
                                                                 : confidence;
            amount.reading.glyphs.push_back(
                {row.digits[i].digitValue(), glyph,
                 {row.box.x(), row.box.y(), row.box.width(), row.box.height()}});
        }
        // A row the user wrote in is as sure as the user.
        if (row.status == PageRow::Status::Read) {
            amount.reading.lineConfidence = row.lineConfidence;
            amount.reading.missingAt = row.missingAt;
        } else {
            amount.reading.lineConfidence = 1;
        }
        amount.box = {row.box.x(), row.box.y(), row.box.width(), row.box.height()};
        if (row.placeBox)
            amount.placeBox = Box{row.placeBox->x(), row.placeBox->y(), row.placeBox->width(),
                                  row.placeBox->height()};
        amount.placeRow = row.placeRow.toStdU16String();
        amount.unit = row.unit.toStdU16String();
        amount.place = amount.placeRow.substr(0, amount.placeRow.size() -
                                                     std::min(amount.placeRow.size(),
                                                              amount.unit.size()));
        amount.value = row.value.toStdString();
        amount.confidence = confidence;
        result.reading.amounts.push_back(std::move(amount));
        result.corrected.push_back(row.status != PageRow::Status::Read);
    }
    return result;
}

} // namespace

PageFileKind PageFileKindOf(const QString &path)
{
    return path.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive) ? PageFileKind::PageXml
                                                                      : PageFileKind::Csv;
}

QString PageRowStatusName(const PageRow &row)
{
    switch (row.status) {
    case PageRow::Status::Corrected:
        return QStringLiteral("corrected");
    case PageRow::Status::Added:
        return QStringLiteral("added");
    case PageRow::Status::Read:
        break;
    }
    return row.doubtful() ? QStringLiteral("doubtful") : QStringLiteral("read");
}

std::string PageFileBytes(PageFileKind kind, const PageSheet &sheet)
{
    const PageResult result = resultOf(sheet);
    if (kind == PageFileKind::PageXml)
        return PageXmlDocument(result);
    return PageCsvDocument(std::span<const PageResult>(&result, 1), true, true);
}
