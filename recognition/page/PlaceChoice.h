// SPDX-License-Identifier: MIT
#pragma once

#include "page/PlaceRow.h"

#include <cstddef>
#include <string_view>
#include <vector>

/**
 * @file
 * The place rows of a page's amounts read together: each row chooses its word of the
 * vocabulary, and the page's own regularity checks it. A ledger writes its amounts to one rule
 * (here, the last digit stands for 角 or 分), so the digits an amount writes after its units
 * place (its decimals: the digits less one less the place's power of ten) are one of a few
 * values across the page: one or two neighbouring values. They are learnt from the page's
 * other amounts, weighed by how sure their rows are; a place that gives an amount other
 * decimals than the page's is doubtful. The regularity weighs the row's words, never gives a word the row reads as nothing.
 */
namespace quenzar::recognition::page {

/// What one amount of the page brings to the choice.
struct PlaceEvidence
{
    /// The digits in its digit row.
    std::size_t digits = 0;
    /// Its place row's scores (place::ScorePlaceWords()); empty when there is none, or unread.
    place::PlaceScores scores;
    /// Whether the amount teaches the page's regularity (a row sure to be an amount).
    bool teaches = true;
};

/// The place chosen for one amount.
struct PlaceChoice
{
    /// The word chosen (row.confidence: its calibrated posterior); empty row for none.
    place::PlaceWord word;
    /// The row's own choice, the page's regularity left aside.
    place::PlaceWord rowAlone;
    /// The decimals the page's other amounts agree on (empty when they agree on none).
    std::vector<int> regular;
    /// False when the row's own choice, or the word chosen, gives other decimals than the
    /// page's: the place is then doubtful.
    bool agrees = true;
};

/// The digits of an amount of @p digits digits over @p place written after its units place
/// (negative when zeros are left unwritten); INT_MIN for no place name.
int Decimals(std::size_t digits, std::u16string_view place) noexcept;

/**
 * @brief The decimals that the amounts of @p page other than @p except agree on: each amount's
 * word posteriors (at @p temperature) give its share to the decimals of each word. The two
 * neighbouring values holding the most (as when the last digit stands for 角 or 分) are
 * regular when they hold RegularShare of the whole, once the whole holds RegularEvidence; a
 * value of the two holding less than LeastOfPair of the whole is left out.
 */
std::vector<int> RegularDecimals(const std::vector<PlaceEvidence> &page, std::size_t except,
                                 double temperature);

/// The least share of the page's evidence the regular values hold together.
inline constexpr double RegularShare = 0.5;
/// The least share of the page's evidence each regular value holds.
inline constexpr double LeastOfPair = 0.1;
/// The least evidence (amounts' worth of word posterior) a regularity is learnt from.
inline constexpr double RegularEvidence = 2.0;
/// The weight of a word whose decimals are not the page's, against 1 for one whose are.
inline constexpr double IrregularWeight = 0.05;

/// The place of each amount of @p page, in its order.
std::vector<PlaceChoice> ChoosePlaces(const std::vector<PlaceEvidence> &page);

} // namespace quenzar::recognition::page
