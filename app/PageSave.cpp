// SPDX-License-Identifier: MIT
#include "PageSave.h"

#include "document/PageDocuments.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <span>

using namespace quenzar::recognition;
namespace review = quenzar::recognition::review;

// Turns a review into the bytes of a saved document, and into and back from the JSON of its
// autosave. For a document, the name's ending picks the kind and ReviewedPage() makes the page
// result that the writers take; .alto.xml is tested before .xml, which would match it too. The
// autosave keeps each amount whole with its status, and its reader refuses the entire text when
// one amount is malformed. Writer and reader share key names and array positions, so they have to
// change together.
PageFileKind PageFileKindOf(const QString &path)
{
    if (path.endsWith(QStringLiteral(".alto.xml"), Qt::CaseInsensitive))
        return PageFileKind::Alto;
    if (path.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive))
        return PageFileKind::PageXml;
    if (path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive))
        return PageFileKind::Json;
    return PageFileKind::Csv;
}

std::string PageFileBytes(PageFileKind kind, const review::Review &review, const QString &picture,
                          const QString &savePath)
{
    const PageResult result = ReviewedPage(review, QFile::encodeName(picture).toStdString());
    DocumentOptions options;
    if (!savePath.isEmpty())
        options.outputPath = QFile::encodeName(savePath).toStdString();
    std::string bytes;
    switch (kind) {
    case PageFileKind::PageXml:
        return PageXmlDocument(result, options);
    case PageFileKind::Alto:
        return AltoDocument(result, options);
    case PageFileKind::Json:
        AppendPageJson(bytes, result);
        return bytes;
    case PageFileKind::Csv:
        break;
    }
    // The CSV writer takes a run of pages, here a run of one, and is given no options, so savePath
    // has no effect on a CSV.
    return PageCsvDocument(std::span<const PageResult>(&result, 1));
}

namespace {

QJsonArray boxJson(const Box &box)
{
    return {box.x, box.y, box.width, box.height};
}

std::optional<Box> boxOf(const QJsonValue &value)
{
    // A value that is no array reads as an empty one, so a missing box, a null one and one of the
    // wrong length all give nothing.
    const QJsonArray array = value.toArray();
    if (array.size() != 4)
        return std::nullopt;
    const Box box{array[0].toInt(), array[1].toInt(), array[2].toInt(), array[3].toInt()};
    if (box.empty())
        return std::nullopt;
    return box;
}

} // namespace

QByteArray ReviewAutosave(const review::Review &review, const QString &name)
{
    QJsonArray amounts;
    for (const review::ReviewedAmount &reviewed : review.Amounts()) {
        const PageAmount &amount = reviewed.amount;
        QJsonArray glyphs;
        // A glyph is a flat array read back by position: digit, confidence, x, y, width, height,
        // such as [4, 0.98, 10, 20, 12, 30].
        for (const Glyph &glyph : amount.reading.glyphs)
            glyphs.append(QJsonArray{glyph.digit, double(glyph.confidence), glyph.box.x,
                                     glyph.box.y, glyph.box.width, glyph.box.height});
        amounts.append(QJsonObject{
            {"digits", QString::fromStdString(amount.reading.digits)},
            {"glyphs", glyphs},
            {"lineConfidence", double(amount.reading.lineConfidence)},
            {"missingAt", amount.reading.missingAt},
            {"box", boxJson(amount.box)},
            {"placeBox", amount.placeBox ? QJsonValue(boxJson(*amount.placeBox)) : QJsonValue()},
            {"placeRow", QString::fromStdU16String(amount.placeRow)},
            {"place", QString::fromStdU16String(amount.place)},
            {"unit", QString::fromStdU16String(amount.unit)},
            {"value", QString::fromStdString(amount.value)},
            {"digitsConfidence", double(amount.digitsConfidence)},
            {"placeConfidence", double(amount.placeConfidence)},
            {"confidence", double(amount.confidence)},
            {"status", int(reviewed.status)},
            {"added", reviewed.added},
        });
    }
    // Only the present state is written, not the commands that led to it, so a review read back
    // starts with no history.
    const QJsonObject root{{"quenzarReview", 1},
                           {"picture", name},
                           {"width", review.Width()},
                           {"height", review.Height()},
                           {"columns", review.Layout() == PageLayout::Columns},
                           {"amounts", amounts}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<review::Review> ReviewFromAutosave(const QByteArray &bytes)
{
    // Bytes that are no JSON give an empty object, whose missing number reads as 0, so they fail
    // the same test as another layout does.
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    if (root.value("quenzarReview").toInt() != 1)
        return std::nullopt;
    std::vector<review::ReviewedAmount> amounts;
    for (const QJsonValue &value : root.value("amounts").toArray()) {
        const QJsonObject object = value.toObject();
        review::ReviewedAmount reviewed;
        PageAmount &amount = reviewed.amount;
        const auto box = boxOf(object.value("box"));
        // The default of -1 tells a missing status from the valid 0. The upper bound keeps the
        // cast below within the known statuses: one added after Corrected is refused until the
        // bound is raised.
        const int status = object.value("status").toInt(-1);
        if (!box || status < 0 || status > int(review::Status::Corrected))
            return std::nullopt;
        amount.box = *box;
        // Unlike the amount's own box, a place box that is missing or malformed is no error: the
        // amount simply has none.
        amount.placeBox = boxOf(object.value("placeBox"));
        amount.reading.digits = object.value("digits").toString().toStdString();
        for (const QJsonValue &g : object.value("glyphs").toArray()) {
            const QJsonArray glyph = g.toArray();
            if (glyph.size() != 6)
                return std::nullopt;
            amount.reading.glyphs.push_back(
                {glyph[0].toInt(),
                 float(glyph[1].toDouble()),
                 {glyph[2].toInt(), glyph[3].toInt(), glyph[4].toInt(), glyph[5].toInt()}});
        }
        // Each digit has its own glyph: "4022" needs four. A mismatch would let code that walks
        // both together run past the shorter one.
        if (amount.reading.glyphs.size() != amount.reading.digits.size())
            return std::nullopt;
        amount.reading.lineConfidence = float(object.value("lineConfidence").toDouble());
        // A missing key has to read as -1, since 0 would name the first position.
        amount.reading.missingAt = object.value("missingAt").toInt(-1);
        amount.placeRow = object.value("placeRow").toString().toStdU16String();
        amount.place = object.value("place").toString().toStdU16String();
        amount.unit = object.value("unit").toString().toStdU16String();
        amount.value = object.value("value").toString().toStdString();
        amount.digitsConfidence = float(object.value("digitsConfidence").toDouble());
        amount.placeConfidence = float(object.value("placeConfidence").toDouble());
        amount.confidence = float(object.value("confidence").toDouble());
        reviewed.status = review::Status(status);
        reviewed.added = object.value("added").toBool();
        amounts.push_back(std::move(reviewed));
    }
    // A missing width or height reads as 0 and is not refused here; the page view compares both
    // with its picture and drops a review that does not match.
    return review::Review(root.value("width").toInt(), root.value("height").toInt(),
                          root.value("columns").toBool() ? PageLayout::Columns : PageLayout::Lines,
                          std::move(amounts));
}
