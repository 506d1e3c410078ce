// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

/**
 * @file
 * The bounds of a page's reading after decoding: whatever a picture holds, the finder and the
 * choice of amounts do no more than this, so that a page of noise, of ruling, of dots or of
 * dense writing answers within a few seconds and a bounded memory.
 *
 * A real ledger page (or a spread of two) gives well under a hundred candidate rows; the bounds
 * are several times that. A page that reaches one is read as far as it goes: its first rows, top
 * to bottom, are the ones read.
 */
namespace quenzar::recognition::page {

/// The most rows of ink of a page, and pieces of them, that are looked at as possible amounts.
inline constexpr std::size_t MaxProposals = 2048;

/// The most candidate rows a page gives the line model: each costs one model run.
inline constexpr std::size_t MaxCandidates = 256;

/// The largest crop of a page that is cleaned and prepared for the line model, in pixels (a row
/// across a 40-megapixel page is about 2 million).
inline constexpr std::int64_t MaxCandidatePixels = 4'000'000;

/// The most pixels cropped and prepared for the line model over a whole page.
inline constexpr std::int64_t MaxCropPixels = 80'000'000;

/// The most pieces a row is cut into at its wide gaps: a row of more is proposed whole only.
inline constexpr std::size_t MaxRowPieces = 64;

} // namespace quenzar::recognition::page
