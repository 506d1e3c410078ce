// SPDX-License-Identifier: MIT
#pragma once

#include "page/PlaceRow.h"

#include <string>
#include <string_view>

/**
 * @file
 * The one rule by which an amount's digits over its place row give a value: the digits written
 * as Suzhou glyphs, the place row on the line below, read as a written amount. The page's reader
 * and the review both work values out through it.
 */
namespace quenzar::recognition::page {

/// The written amount that @p digits (ASCII) over the place row @p row make: the digit glyphs,
/// a new line, then the row's place and unit (〡〢〣\n十元).
std::u16string PlaceRecord(std::string_view digits, const place::PlaceText &row);

/// The value of @p digits over @p row, and its unit.
struct PlaceValue
{
    /// The decimal value, as ReadAmount() gives it ("40.22").
    std::string value;
    /// The unit the amount names (元); empty for none.
    std::u16string unit;
};

/**
 * @brief The value of PlaceRecord(@p digits, @p row) by the rule of written amounts (拾 read as
 * 十).
 *
 * @throws quenzar::AmountError when the rule refuses the amount.
 */
PlaceValue ValueOverPlace(std::string_view digits, const place::PlaceText &row);

} // namespace quenzar::recognition::page
