// SPDX-License-Identifier: MIT
#pragma once

#include "page/Page.h"
#include "picture/Pixels.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

/**
 * @file
 * A ledger's hand: what is learned from its corrected pages, and a page reading made with it.
 *
 * - Each picture learned from, known again by a hash of its decoded pixels and size, with its
 *   corrected amounts whole: read again, it gives every amount as the person left it.
 * - Each corrected amount's place row as an exemplar: the place model's input scaled down to a
 *   small gray feature, with the right place and unit. A place row read later is compared with
 *   them; the nearest one's reading is trusted only within a distance chosen by leave-one-out on
 *   the exemplars themselves, with the precision that leave-one-out gave as its confidence.
 *   Farther than that, the models' reading stands.
 * - The ledger's regularities: the units used, the places each count of digits was written
 *   with, the counts of digits. A reading that disagrees with them is doubtful.
 *
 * Plain C++ (the picture, line, page and review rooms): the desktop and the web page learn and
 * read alike. The hand file is JSON through nlohmann/json: {"format": "quenzar-hand",
 * "version": 1, "checksum": ..., "hand": {...}}, the features base64 bytes.
 */
namespace quenzar::recognition::hand {

/// The hand file's format name and version.
inline constexpr std::string_view FormatName = "quenzar-hand";
inline constexpr int FormatVersion = 1;

/// Rows and columns of a place row's feature: the place model's input averaged in blocks.
inline constexpr int FeatureHeight = 8;
inline constexpr int FeatureWidth = 48;

/// Why a hand could not be learned or read, in plain English.
class HandError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// The hash a picture is known again by: of its size and of its pixels as decoded, row by row.
std::uint64_t PictureHash(const PixelView &pixels) noexcept;

/**
 * @brief The feature of the place row @p box of @p pixels: the place model's input
 * (place::Prepare()) averaged to FeatureHeight x FeatureWidth bytes; empty when the row holds no
 * ink or lies outside the picture.
 */
std::vector<std::uint8_t> PlaceFeature(const PixelView &pixels, const Box &box);

/// A place row learned: its feature and its right place and unit.
struct PlaceExemplar
{
    std::vector<std::uint8_t> feature;
    std::u16string place;
    std::u16string unit;
    /// The hash of the picture it was learned from (PictureHash()).
    std::uint64_t picture = 0;
};

/// An amount as a person left it, as a picture learned from gives it back.
struct KnownAmount
{
    Box box;
    std::optional<Box> placeBox;
    std::string digits;
    std::u16string place;
    std::u16string unit;
};

/// A picture learned from.
struct KnownPicture
{
    std::uint64_t hash = 0;
    int width = 0;
    int height = 0;
    std::vector<KnownAmount> amounts;
};

/// A ledger's hand.
class Hand
{
public:
    /**
     * @brief Learns from @p amounts, a person's corrected reading of @p pixels: each amount's
     * digits, place, unit, digit row's box and (when known) place row's box. With
     * @p rememberPicture the picture is known again whole. A picture learned from again replaces
     * all that was learned from it before.
     *
     * @throws HandError for an amount whose box lies outside the picture, with no digit, a digit
     * that is no ASCII digit, or a place row that is no place row; nothing is learned then.
     */
    void Learn(const PixelView &pixels, const std::vector<PageAmount> &amounts,
               bool rememberPicture = true);

    /**
     * @brief @p reading (the models' reading of @p pixels) read with the hand: a picture learned
     * from gives its corrected amounts, every one sure; any other picture's place rows near
     * enough to an exemplar read as it, the values worked out anew, unless the models are
     * surer of their own reading (their place confidence at least Precision()); a reading that
     * disagrees with the exemplar or with the ledger's regularities marked doubtful
     * (placeIrregular).
     */
    PageReading Read(const PixelView &pixels, PageReading reading) const;

    /// The hand file's bytes.
    std::string Save() const;
    /// The hand in the hand file @p bytes. @throws HandError for a file that is no hand, cut or
    /// corrupted (its checksum does not match), or of another version.
    static Hand Load(std::string_view bytes);

    const std::vector<KnownPicture> &Pictures() const noexcept { return m_pictures; }
    const std::vector<PlaceExemplar> &Exemplars() const noexcept { return m_exemplars; }
    /// The distance within which an exemplar's reading is trusted (0: none is), and the
    /// precision leave-one-out found within it.
    double Threshold() const noexcept { return m_threshold; }
    double Precision() const noexcept { return m_precision; }

private:
    struct Learned
    {
        std::size_t digits = 0;
        int exponent = 0;
        std::u16string unit;
        std::uint64_t picture = 0;
    };
    void refit();
    bool irregular(const PageAmount &amount) const;

    std::vector<KnownPicture> m_pictures;
    std::vector<PlaceExemplar> m_exemplars;
    /// Every amount learned, the pictures' and the others'.
    std::vector<Learned> m_amounts;
    double m_threshold = 0;
    double m_precision = 0;
};

} // namespace quenzar::recognition::hand
