// SPDX-License-Identifier: MIT
#include "page/PlaceValue.h"

#include "SuzhouEncoder.h"
#include "WrittenAmount.h"

#include <utility>

namespace quenzar::recognition::page {

// Writes the digits and their place row as a two-line record, then lets ReadAmount() parse it, so
// the value and unit come from that one parse.
std::u16string PlaceRecord(std::string_view digits, const place::PlaceText &row)
{
    std::u16string record;
    AppendDigitGlyphs(record, digits, u'〇', true);
    record += u'\n';
    // Both parts may be empty, and the record then ends at the new line.
    record += row.place;
    record += row.unit;
    return record;
}

PlaceValue ValueOverPlace(std::string_view digits, const place::PlaceText &row)
{
    ReadResult result = ReadAmount(PlaceRecord(digits, row));
    return {std::move(result.value), std::move(result.unit)};
}

} // namespace quenzar::recognition::page
