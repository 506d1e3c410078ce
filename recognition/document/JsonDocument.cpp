// SPDX-License-Identifier: MIT
#include "document/JsonDocument.h"

#include "SuzhouEncoder.h"
#include "Utf8Text.h"
#include "WrittenAmount.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace quenzar::recognition {

namespace {

using Json = nlohmann::ordered_json;

std::string utf8(std::u16string_view text)
{
    std::string out;
    AppendUtf8(out, text);
    return out;
}

// A confidence as the documents give it: in [0, 1], four decimals.
double confidence(float value)
{
    if (!std::isfinite(value))
        return 0;
    return std::round(std::clamp(double(value), 0.0, 1.0) * 10000.0) / 10000.0;
}

Json box(const Box &box)
{
    return Json{{"x", box.x}, {"y", box.y}, {"width", box.width}, {"height", box.height}};
}

// The amount as `write` writes it: its value with its unit when the value is known, else the
// digit row alone (and its place row as read, should the unit be one that `write` refuses).
std::string suzhouText(const PageAmount &amount, const std::u16string &glyphs)
{
    if (amount.value.empty())
        return utf8(glyphs);
    try {
        AmountStyle style;
        style.unit = amount.unit;
        return utf8(FormatWrittenAmount(WriteAmount(amount.value, style)));
    } catch (const AmountError &) {
        return utf8(FormatWrittenAmount({glyphs, amount.placeRow}));
    }
}

Json amountJson(const PageAmount &amount, bool corrected, bool doubtful)
{
    std::u16string glyphs;
    AppendDigitGlyphs(glyphs, amount.reading.digits, u'〇', true);
    // The glyphs as the line's own JSON gives them, so that both readings give the same glyphs.
    std::string fields = "{";
    AppendReadingJson(fields, amount.reading);
    fields += '}';
    Json glyphList = Json::parse(fields).at("glyphs");
    return Json{
        {"value", amount.value.empty() ? Json(nullptr) : Json(amount.value)},
        {"unit", utf8(amount.unit)},
        {"place", utf8(amount.place)},
        {"place_row", utf8(amount.placeRow)},
        {"digits", amount.reading.digits},
        {"suzhou", suzhouText(amount, glyphs)},
        {"confidence", confidence(amount.confidence)},
        {"digits_confidence", confidence(amount.digitsConfidence)},
        {"place_confidence", confidence(amount.placeConfidence)},
        {"corrected", corrected},
        {"doubtful", doubtful},
        {"line_confidence", confidence(amount.reading.lineConfidence)},
        {"missing_at",
         amount.reading.missingAt >= 0 ? Json(amount.reading.missingAt) : Json(nullptr)},
        {"box", box(amount.box)},
        {"place_box", amount.placeBox ? box(*amount.placeBox) : Json(nullptr)},
        {"glyphs", std::move(glyphList)},
    };
}

} // namespace

void AppendPageJson(std::string &out, const PageResult &result)
{
    Json amounts = Json::array();
    for (std::size_t i = 0; i < result.reading.amounts.size(); ++i)
        amounts.push_back(amountJson(result.reading.amounts[i],
                                     i < result.corrected.size() && result.corrected[i],
                                     AmountDoubtful(result, i)));
    Json page{{"file", result.file},
              {"page", result.page},
              {"pages", std::max(result.pageCount, result.page)},
              {"width", result.reading.width},
              {"height", result.reading.height},
              {"amounts", std::move(amounts)}};
    if (!result.error.empty()) {
        page["error"] = result.error;
        page["code"] = result.errorCode;
    }
    out += page.dump(-1, ' ', false, Json::error_handler_t::replace);
    out += '\n';
}

} // namespace quenzar::recognition
