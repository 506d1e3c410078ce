// SPDX-License-Identifier: MIT
#include "hand/Hand.h"

#include "Utf8Text.h"
#include "page/PlaceRow.h"
#include "review/Review.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

namespace quenzar::recognition::hand {

namespace {

using nlohmann::json;

// The least share of right readings among the exemplars' leave-one-out neighbours within the
// distance trusted.
constexpr double LeastPrecision = 0.95;
// The amounts learned before the ledger's regularities count, and the amounts of one count of
// digits before the places it was written with do.
constexpr std::size_t RegularAfter = 8;
constexpr std::size_t PlacesAfter = 3;

// Both constants shape the checksums and picture hashes stored in hand files: with another value,
// files saved before would be refused as corrupted.
constexpr std::uint64_t FnvOffset = 1469598103934665603ull;
constexpr std::uint64_t FnvPrime = 1099511628211ull;

// Takes the hash so far and carries it on, so feeding a picture row by row gives the same as
// feeding its bytes in one run. The product wraps modulo 2^64, as unsigned arithmetic is defined
// to.
std::uint64_t fnv(std::uint64_t hash, const std::uint8_t *bytes, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        hash = (hash ^ bytes[i]) * FnvPrime;
    return hash;
}

std::uint64_t fnvText(std::string_view text) noexcept
{
    return fnv(FnvOffset, reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
}

// Fills the text from its end, four bits a step, and keeps the leading zeros: 0x1f gives
// "000000000000001f". fromHex() relies on the fixed 16 digits.
std::string hex(std::uint64_t value)
{
    static const char digits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4)
        text[std::size_t(i)] = digits[value & 15];
    return text;
}

// Takes just what hex() writes: 16 digits, letters in lower case. With the length fixed, the
// shifts cannot push a digit out of the 64 bits.
std::optional<std::uint64_t> fromHex(const std::string &text)
{
    if (text.size() != 16)
        return {};
    std::uint64_t value = 0;
    for (const char c : text) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return {};
        value = value << 4 | std::uint64_t(digit);
    }
    return value;
}

constexpr char Base64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Takes three bytes at a time as 24 bits and writes them as four digits of six bits. The last
// group may hold fewer bytes; its missing ones count as zero.
std::string base64(const std::vector<std::uint8_t> &bytes)
{
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = std::uint32_t(bytes[i]) << 16;
        if (left > 1)
            group |= std::uint32_t(bytes[i + 1]) << 8;
        if (left > 2)
            group |= bytes[i + 2];
        // One byte fills two digits, two bytes three, hence k <= left; the rest is padding. The
        // single byte 0x4D gives group 0x4D0000, digits 19 and 16, and so "TQ==".
        for (std::size_t k = 0; k < 4; ++k)
            text += k <= left ? Base64Digits[(group >> (18 - 6 * k)) & 63] : '=';
    }
    return text;
}

// The reverse of base64(), and strict: no blanks, no missing padding, no other alphabet. An empty
// text gives an empty vector, not a failure; Load() refuses it by its size.
std::optional<std::vector<std::uint8_t>> fromBase64(const std::string &text)
{
    if (text.size() % 4 != 0)
        return {};
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t group = 0;
        int pad = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            int value = 0;
            // Padding may stand only in the last two places of the last group.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                ++pad;
            } else {
                // After a padding sign no digit may follow, so "TQ=A" fails. strchr() also finds
                // the terminating zero of the alphabet, which is why a zero character needs its
                // own test.
                const char *at = pad ? nullptr : std::strchr(Base64Digits, c);
                if (!at || c == 0)
                    return {};
                value = int(at - Base64Digits);
            }
            group = group << 6 | std::uint32_t(value);
        }
        bytes.push_back(std::uint8_t(group >> 16));
        // Each padding sign takes one byte away: "TQ==" has two and yields only 0x4D.
        if (pad < 2)
            bytes.push_back(std::uint8_t(group >> 8));
        if (pad < 1)
            bytes.push_back(std::uint8_t(group));
    }
    return bytes;
}

std::string utf8(std::u16string_view text)
{
    std::string out;
    AppendUtf8(out, text);
    return out;
}

std::u16string utf16(const std::string &text)
{
    std::u16string out;
    if (!ToUtf16(text, out))
        throw HandError("a text that is not UTF-8");
    return out;
}

// Clipping the box to the picture must leave it unchanged. In a picture 100 wide, a box at x 90 of
// width 20 would be cut to 10 and so is refused; an empty box is refused first.
bool inside(const Box &box, int width, int height) noexcept
{
    return !box.empty() && Intersection(box, {0, 0, width, height}) == box;
}

// A feature with its mean taken away, scaled to length 1.
std::vector<float> normalized(const std::vector<std::uint8_t> &feature)
{
    std::vector<float> out(feature.begin(), feature.end());
    if (out.empty())
        return out;
    // Taking the mean away and scaling makes rows comparable whatever their brightness and
    // contrast: {10, 30} and {60, 100} both become about {-0.707, 0.707}.
    double mean = 0;
    for (const float v : out)
        mean += v;
    mean /= double(out.size());
    double length = 0;
    for (float &v : out) {
        v = float(v - mean);
        length += double(v) * v;
    }
    // A flat feature has length 0 and stays all zeros instead of being divided by zero.
    const float scale = length > 0 ? float(1 / std::sqrt(length)) : 0.f;
    for (float &v : out)
        v *= scale;
    return out;
}

// The Euclidean distance, between 0 and 2 for features of length 1. Only the entries both have are
// compared, so an empty feature would be at distance 0 from everything: callers must keep empty
// ones out.
double distance(const std::vector<float> &a, const std::vector<float> &b) noexcept
{
    double sum = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        sum += double(a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum);
}

// The power of ten of the first digit that @p place and @p unit give it: its place's, or the
// units place's for a unit alone; -1 for no place row.
int exponentOf(std::u16string_view place, std::u16string_view unit) noexcept
{
    if (place.empty())
        return unit.empty() ? -1 : 0;
    return place::PlaceExponent(place);
}

// A value that is no string makes get() throw a json exception, which Load() turns into its own
// error.
std::uint64_t hashOf(const json &value)
{
    const std::optional<std::uint64_t> hash = fromHex(value.get<std::string>());
    if (!hash)
        throw HandError("the hand file is corrupted: a picture's hash is not 16 hexadecimal "
                        "digits");
    return *hash;
}

json boxJson(const Box &box)
{
    return json::array({box.x, box.y, box.width, box.height});
}

// The order is boxJson()'s: x, y, width, height. A number of the wrong type throws a json
// exception, left to Load().
Box boxOf(const json &value)
{
    if (!value.is_array() || value.size() != 4)
        throw HandError("a box that is not four numbers");
    return {value[0].get<int>(), value[1].get<int>(), value[2].get<int>(), value[3].get<int>()};
}

// The amount as the person left it: the digit row's box shared out among its digits, its value
// worked out by the correction rule, every confidence 1.
PageAmount knownAmount(const KnownAmount &known)
{
    review::ReviewedAmount amount;
    amount.amount.box = known.box;
    amount.amount.placeBox = known.placeBox;
    // The digits are set before the place row, because the value is worked out from both. They are
    // ASCII, so widening each char gives valid UTF-16.
    amount = review::Edited(amount, review::Field::Digits,
                            std::u16string(known.digits.begin(), known.digits.end()));
    // With neither place nor unit there is nothing to set, and the amount keeps its digits alone.
    if (!known.place.empty() || !known.unit.empty())
        amount = review::Edited(amount, review::Field::PlaceRow, known.place + known.unit);
    PageAmount result = std::move(amount.amount);
    result.reading.lineConfidence = 1;
    result.reading.missingAt = -1;
    for (Glyph &glyph : result.reading.glyphs)
        glyph.confidence = 1;
    result.digitsConfidence = result.placeConfidence = result.confidence = 1;
    result.placeIrregular = false;
    return result;
}

} // namespace

// The size goes in before the pixels, so that the same bytes laid out as 2 by 3 and as 3 by 2 hash
// differently. A view without pixels gives the hash of its size alone.
std::uint64_t PictureHash(const PixelView &pixels) noexcept
{
    const std::int32_t size[3] = {pixels.width, pixels.height, pixels.channels};
    std::uint64_t hash = fnv(FnvOffset, reinterpret_cast<const std::uint8_t *>(size), sizeof size);
    if (!pixels.data || pixels.width <= 0 || pixels.height <= 0 || pixels.channels <= 0)
        return hash;
    const std::size_t row = std::size_t(pixels.width) * std::size_t(pixels.channels);
    // Row by row, because the stride may be longer than the row: the padding between rows is no
    // part of the picture and must not change its hash.
    for (int y = 0; y < pixels.height; ++y)
        hash = fnv(hash, pixels.data + std::size_t(y) * pixels.stride, row);
    return hash;
}

// Describes a place row by a small grid of mean values. It prepares the row with place::Prepare(),
// then averages the prepared input block by block. An empty result means that there is no feature:
// no pixels, a box that is not inside the picture, or a row that could not be prepared.
std::vector<std::uint8_t> PlaceFeature(const PixelView &pixels, const Box &box)
{
    if (!pixels.data || !inside(box, pixels.width, pixels.height))
        return {};
    // A view into the same pixels, not a copy: only the start and the size change, and the stride
    // stays the whole picture's.
    PixelView row = pixels;
    row.data = pixels.data + std::size_t(box.y) * pixels.stride +
               std::size_t(box.x) * std::size_t(pixels.channels);
    row.width = box.width;
    row.height = box.height;
    const line::PreparedLine prepared = place::Prepare(row);
    if (prepared.status != line::Status::Ok ||
        prepared.input.size() != std::size_t(line::InputHeight) * line::InputWidth)
        return {};
    // Whole divisions: if the input were no multiple of the grid, the rows and columns left over
    // would not count.
    constexpr int BlockY = line::InputHeight / FeatureHeight;
    constexpr int BlockX = line::InputWidth / FeatureWidth;
    std::vector<std::uint8_t> feature(std::size_t(FeatureHeight) * FeatureWidth);
    for (int fy = 0; fy < FeatureHeight; ++fy)
        for (int fx = 0; fx < FeatureWidth; ++fx) {
            int sum = 0;
            for (int y = 0; y < BlockY; ++y)
                for (int x = 0; x < BlockX; ++x)
                    sum += prepared.input[std::size_t(fy * BlockY + y) * line::InputWidth +
                                          std::size_t(fx * BlockX + x)];
            // The mean is rounded down: 16 values that sum to 1023 give 63.
            feature[std::size_t(fy) * FeatureWidth + std::size_t(fx)] =
                std::uint8_t(sum / (BlockY * BlockX));
        }
    return feature;
}

// Learns one picture as the person left it. All amounts are checked and gathered in local lists
// first, so an amount that throws leaves the hand as it was. Then what was known of the same
// picture is dropped, the new lists are added and the threshold is fitted again. Learning a
// picture twice thus replaces it rather than counting it double.
void Hand::Learn(const PixelView &pixels, const std::vector<PageAmount> &amounts,
                 bool rememberPicture)
{
    const std::uint64_t hash = PictureHash(pixels);
    std::vector<KnownAmount> known;
    std::vector<Learned> learned;
    std::vector<PlaceExemplar> exemplars;
    for (std::size_t i = 0; i < amounts.size(); ++i) {
        PageAmount amount = amounts[i];
        // A document that keeps the place row whole (PAGE XML's text) gives its parts from it.
        if (amount.place.empty() && amount.unit.empty() && !amount.placeRow.empty()) {
            const place::PlaceText row = place::ParsePlaceRow(amount.placeRow);
            if (row.text.empty())
                throw HandError("amount " + std::to_string(i + 1) + ": " + utf8(amount.placeRow) +
                                " is no place row");
            amount.place = row.place;
            amount.unit = row.unit;
        }
        const std::string which = "amount " + std::to_string(i + 1);
        if (!inside(amount.box, pixels.width, pixels.height))
            throw HandError(which + ": its box lies outside its picture");
        if (amount.placeBox && !inside(*amount.placeBox, pixels.width, pixels.height))
            throw HandError(which + ": its place row's box lies outside its picture");
        const std::string &digits = amount.reading.digits;
        if (digits.empty() ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            throw HandError(which + ": its digits are no row of digits");
        // Place and unit are checked together, since together they make the row; an amount with
        // neither is accepted.
        if ((!amount.place.empty() || !amount.unit.empty()) &&
            place::ParsePlaceRow(amount.place + amount.unit).text.empty())
            throw HandError(which + ": " + utf8(amount.place + amount.unit) + " is no place row");
        known.push_back({amount.box, amount.placeBox, digits, amount.place, amount.unit});
        // The amount counts towards the ledger's regularities even when its place row has no box
        // or gives no feature.
        learned.push_back(
            {digits.size(), exponentOf(amount.place, amount.unit), amount.unit, hash});
        if (amount.placeBox && (!amount.place.empty() || !amount.unit.empty())) {
            std::vector<std::uint8_t> feature = PlaceFeature(pixels, *amount.placeBox);
            // A row without a feature is left out: distance() would find an empty one nearest to
            // everything.
            if (!feature.empty())
                exemplars.push_back({std::move(feature), amount.place, amount.unit, hash});
        }
    }
    // This is done whatever rememberPicture says: learning a picture again without remembering it
    // also forgets the remembered copy. The hash alone decides here.
    std::erase_if(m_pictures, [&](const KnownPicture &picture) { return picture.hash == hash; });
    std::erase_if(m_amounts, [&](const Learned &amount) { return amount.picture == hash; });
    std::erase_if(m_exemplars,
                  [&](const PlaceExemplar &exemplar) { return exemplar.picture == hash; });
    if (rememberPicture)
        m_pictures.push_back({hash, pixels.width, pixels.height, std::move(known)});
    m_amounts.insert(m_amounts.end(), learned.begin(), learned.end());
    m_exemplars.insert(m_exemplars.end(), std::make_move_iterator(exemplars.begin()),
                       std::make_move_iterator(exemplars.end()));
    refit();
}

// Works out how near an exemplar must be for its reading to be trusted (m_threshold) and how far
// to trust it (m_precision). It compares all pairs, so its cost grows with the square of the
// exemplars. It must run after each change to m_exemplars, as Learn() and Load() do; neither
// number is saved.
void Hand::refit()
{
    m_threshold = 0;
    m_precision = 0;
    const std::size_t count = m_exemplars.size();
    // A lone exemplar has no other to be tested against, so the threshold stays 0, with which
    // Read() leaves the place rows to the models.
    if (count < 2)
        return;
    std::vector<std::vector<float>> features;
    features.reserve(count);
    for (const PlaceExemplar &exemplar : m_exemplars)
        features.push_back(normalized(exemplar.feature));
    // Each exemplar read by its nearest other one.
    std::vector<std::pair<double, bool>> nearest;
    // The exemplar itself is skipped: at distance 0 it would always find its own reading.
    for (std::size_t i = 0; i < count; ++i) {
        double best = std::numeric_limits<double>::infinity();
        std::size_t at = i;
        for (std::size_t j = 0; j < count; ++j)
            if (j != i)
                if (const double d = distance(features[i], features[j]); d < best) {
                    best = d;
                    at = j;
                }
        nearest.emplace_back(best, m_exemplars[at].place == m_exemplars[i].place &&
                                       m_exemplars[at].unit == m_exemplars[i].unit);
    }
    // Nearest first. Among equal distances false sorts before true, so wrong readings at a
    // distance are counted before a right one can set the threshold there.
    std::sort(nearest.begin(), nearest.end());
    std::size_t right = 0;
    for (std::size_t k = 0; k < nearest.size(); ++k) {
        right += nearest[k].second;
        // The share of right readings within, as a count this small can vouch for it.
        const double precision = double(right + 1) / double(k + 1 + 2);
        // The threshold moves out to the farthest right reading within which at least 95 in 100
        // are right. After 19 right ones and a wrong one, a 21st that is right gives 20/21, about
        // 0.952, and is taken in. The precision stored is more careful, (right + 1) / (count + 2):
        // here 21/23, about 0.913, and for a single right reading only 2/3.
        if (nearest[k].second && double(right) / double(k + 1) >= LeastPrecision) {
            m_threshold = nearest[k].first;
            m_precision = precision;
        }
    }
}

// Tells whether an amount falls outside what the learned ledger shows: a unit never seen, more or
// fewer digits than any learned amount, or a place never seen with that count of digits. It only
// asks for a second look; the reading is not changed.
bool Hand::irregular(const PageAmount &amount) const
{
    // Until eight amounts are learned nothing is called irregular, as almost anything would be
    // new. An amount without a value is not judged here.
    if (m_amounts.size() < RegularAfter || amount.value.empty())
        return false;
    const std::size_t digits = amount.reading.digits.size();
    const int exponent = exponentOf(amount.place, amount.unit);
    std::size_t sameCount = 0;
    bool placeSeen = false, unitSeen = false;
    std::size_t shortest = std::numeric_limits<std::size_t>::max(), longest = 0;
    for (const Learned &learned : m_amounts) {
        shortest = std::min(shortest, learned.digits);
        longest = std::max(longest, learned.digits);
        // No unit counts as a unit of its own: if every learned amount has one, an amount without
        // is irregular.
        unitSeen = unitSeen || learned.unit == amount.unit;
        if (learned.digits == digits) {
            ++sameCount;
            placeSeen = placeSeen || learned.exponent == exponent;
        }
    }
    // If the ledger has rows of 3 to 5 digits, one of 6 is irregular at once. A row of 4 digits
    // with a new place is so only when at least three learned amounts have 4 digits.
    return !unitSeen || digits < shortest || digits > longest ||
           (sameCount >= PlacesAfter && !placeSeen);
}

// Gives back the models' reading, improved by what was learned. A remembered picture is answered
// from memory and the models' amounts are dropped. Otherwise each place row is compared with the
// exemplars, which may confirm it, replace it or mark it for a second look, and the amount is then
// held against the ledger's regularities.
PageReading Hand::Read(const PixelView &pixels, PageReading reading) const
{
    // With no picture remembered, the cost of hashing all the pixels is spared.
    if (!m_pictures.empty()) {
        const std::uint64_t hash = PictureHash(pixels);
        // The size is compared besides the hash, so a chance meeting of two hashes is not enough
        // when the sizes differ.
        for (const KnownPicture &picture : m_pictures)
            if (picture.hash == hash && picture.width == pixels.width &&
                picture.height == pixels.height) {
                reading.amounts.clear();
                for (const KnownAmount &known : picture.amounts)
                    reading.amounts.push_back(knownAmount(known));
                // Set here because the models may have taken the remembered picture for something
                // else than a page.
                reading.kind = PictureKind::Page;
                return reading;
            }
    }
    if (reading.kind != PictureKind::Page)
        return reading;
    std::vector<std::vector<float>> features;
    // The exemplars are normalised once for the whole page, not again for each amount. The list
    // keeps the order of m_exemplars, so that one index serves both.
    if (m_threshold > 0) {
        features.reserve(m_exemplars.size());
        for (const PlaceExemplar &exemplar : m_exemplars)
            features.push_back(normalized(exemplar.feature));
    }
    for (PageAmount &amount : reading.amounts) {
        if (m_threshold > 0 && amount.placeBox && !amount.reading.digits.empty()) {
            const std::vector<float> feature = normalized(PlaceFeature(pixels, *amount.placeBox));
            double best = std::numeric_limits<double>::infinity();
            const PlaceExemplar *nearest = nullptr;
            // An empty feature skips the search and leaves nearest null, so the amount passes
            // unchanged to the ledger's check.
            for (std::size_t j = 0; !feature.empty() && j < features.size(); ++j)
                if (const double d = distance(feature, features[j]); d < best) {
                    best = d;
                    nearest = &m_exemplars[j];
                }
            if (nearest && best <= m_threshold) {
                // An equal place row still does not count as the same when the value is unknown:
                // it then goes through the edit below, which may give the amount its value.
                const bool same = nearest->place == amount.place && nearest->unit == amount.unit &&
                                  !amount.value.empty();
                // With a precision of 0.913, models that are 0.95 sure keep their reading, while
                // at 0.90 the hand's replaces it. Without a value the models are never surer.
                const bool modelsSurer =
                    !amount.value.empty() && amount.placeConfidence >= float(m_precision);
                if (!same && modelsSurer) {
                    // The models are surer of their reading than the hand of its own: it
                    // stands, with a second look owed.
                    amount.placeIrregular = true;
                } else if (same) {
                    // Agreement can only raise the confidence: 0.80 becomes 0.913 at that
                    // precision, 0.97 stays.
                    amount.placeConfidence = std::max(amount.placeConfidence, float(m_precision));
                } else {
                    review::ReviewedAmount edited{amount};
                    // Taken before placeRow is overwritten below. Where the models read no place
                    // row, the hand fills a gap and contradicts nothing.
                    const bool disagreed = !amount.placeRow.empty();
                    // The edit is made on a copy and carried over only once it has succeeded; when
                    // it throws, the amount keeps the models' place row, value and place
                    // confidence.
                    try {
                        edited = review::Edited(edited, review::Field::PlaceRow,
                                                nearest->place + nearest->unit);
                        amount.placeRow = edited.amount.placeRow;
                        amount.place = edited.amount.place;
                        amount.unit = edited.amount.unit;
                        amount.value = edited.amount.value;
                        amount.placeConfidence = float(m_precision);
                        // The models read something else: a second look is owed.
                        amount.placeIrregular = amount.placeIrregular || disagreed;
                    } catch (const review::ReviewError &) {
                        // The digits make no written amount with the hand's place row.
                    }
                }
                // Brought in line with the place confidence, which may have changed: 0.98 for the
                // digits and 0.95 for the place give 0.931.
                amount.confidence = amount.digitsConfidence * amount.placeConfidence;
            }
        }
        // Comes after the exemplars' step, so that the place row judged is the one the amount ends
        // up with. The mark is only set here, never cleared.
        if (irregular(amount))
            amount.placeIrregular = true;
    }
    return reading;
}

// Writes the pictures, the place exemplars and the learned amounts as one JSON object, wrapped
// with a format name, a version and a checksum. The exemplars and amounts are plain arrays without
// names, so the order of their entries is part of the format and must match what Load() reads at
// each index.
std::string Hand::Save() const
{
    json pictures = json::array();
    for (const KnownPicture &picture : m_pictures) {
        json amounts = json::array();
        for (const KnownAmount &amount : picture.amounts)
            amounts.push_back({{"box", boxJson(amount.box)},
                               {"place_box", amount.placeBox ? boxJson(*amount.placeBox) : json()},
                               {"digits", amount.digits},
                               {"place", utf8(amount.place)},
                               {"unit", utf8(amount.unit)}});
        pictures.push_back({{"hash", hex(picture.hash)},
                            {"width", picture.width},
                            {"height", picture.height},
                            {"amounts", std::move(amounts)}});
    }
    json exemplars = json::array();
    for (const PlaceExemplar &exemplar : m_exemplars)
        exemplars.push_back(json::array({utf8(exemplar.place), utf8(exemplar.unit),
                                         base64(exemplar.feature), hex(exemplar.picture)}));
    json amounts = json::array();
    for (const Learned &learned : m_amounts)
        amounts.push_back(json::array(
            {learned.digits, learned.exponent, utf8(learned.unit), hex(learned.picture)}));
    json hand = {{"pictures", std::move(pictures)},
                 {"feature_height", FeatureHeight},
                 {"feature_width", FeatureWidth},
                 {"places", std::move(exemplars)},
                 {"amounts", std::move(amounts)}};
    // The checksum covers the compact dump of the inner object, taken before that object is moved
    // into the file.
    const std::string body = hand.dump();
    json file = {{"format", FormatName},
                 {"version", FormatVersion},
                 {"checksum", hex(fnvText(body))},
                 {"hand", std::move(hand)}};
    return file.dump() + "\n";
}

// Checks from the outside in, so that the message names the first thing wrong: empty, not JSON,
// another format, another version, a bad checksum, then the fields. The version comes before the
// checksum, so a hand of another version is reported as such and not as corrupted. The result is
// built in a local and returned only when complete.
Hand Hand::Load(std::string_view bytes)
{
    if (bytes.find_first_not_of(" \t\r\n") == std::string_view::npos)
        throw HandError("the file is empty");
    json file;
    try {
        file = json::parse(bytes);
    } catch (const json::parse_error &) {
        throw HandError("the file is cut or is no hand file: it is not JSON");
    }
    // contains() comes first because operator[] on an object that can be changed would add a
    // missing key with null.
    if (!file.is_object() || !file.contains("format") || file["format"] != FormatName)
        throw HandError("the file is no hand file (its format is not quenzar-hand)");
    if (!file.contains("version") || !file["version"].is_number_integer())
        throw HandError("the hand file has no version");
    if (const int version = file["version"].get<int>(); version != FormatVersion)
        throw HandError("the hand file is of version " + std::to_string(version) +
                        ", and this Quenzar reads version " + std::to_string(FormatVersion));
    // The parsed object is dumped again and that text is hashed. Since nlohmann::json keeps an
    // object's keys sorted by default, blanks or another order of keys in the file do not matter,
    // while a changed value does. A checksum that is not 16 hexadecimal digits gives no number and
    // so never matches.
    if (!file.contains("hand") || !file.contains("checksum") || !file["checksum"].is_string() ||
        fromHex(file["checksum"].get<std::string>()) != fnvText(file["hand"].dump()))
        throw HandError("the hand file is corrupted: its checksum does not match");
    Hand result;
    try {
        const json &hand = file["hand"];
        // Features made on another grid cannot be compared with those of this build, so the whole
        // hand is refused.
        if (hand.at("feature_height") != FeatureHeight || hand.at("feature_width") != FeatureWidth)
            throw HandError("the hand file's features are of another size");
        // at() throws where operator[] would not report a missing key; the handler below turns
        // that, like a wrong type, into a HandError.
        for (const json &picture : hand.at("pictures")) {
            KnownPicture known;
            known.hash = hashOf(picture.at("hash"));
            known.width = picture.at("width").get<int>();
            known.height = picture.at("height").get<int>();
            for (const json &amount : picture.at("amounts")) {
                KnownAmount k;
                k.box = boxOf(amount.at("box"));
                if (!amount.at("place_box").is_null())
                    k.placeBox = boxOf(amount.at("place_box"));
                k.digits = amount.at("digits").get<std::string>();
                k.place = utf16(amount.at("place").get<std::string>());
                k.unit = utf16(amount.at("unit").get<std::string>());
                known.amounts.push_back(std::move(k));
            }
            result.m_pictures.push_back(std::move(known));
        }
        for (const json &exemplar : hand.at("places")) {
            PlaceExemplar e;
            e.place = utf16(exemplar.at(0).get<std::string>());
            e.unit = utf16(exemplar.at(1).get<std::string>());
            std::optional<std::vector<std::uint8_t>> feature =
                fromBase64(exemplar.at(2).get<std::string>());
            // All features must have the same length, because distance() compares only the entries
            // that both have and would not notice a short one.
            if (!feature || feature->size() != std::size_t(FeatureHeight) * FeatureWidth)
                throw HandError("a place row's feature is not of its size");
            e.feature = std::move(*feature);
            e.picture = hashOf(exemplar.at(3));
            result.m_exemplars.push_back(std::move(e));
        }
        for (const json &amount : hand.at("amounts"))
            result.m_amounts.push_back({amount.at(0).get<std::size_t>(), amount.at(1).get<int>(),
                                        utf16(amount.at(2).get<std::string>()),
                                        hashOf(amount.at(3))});
    } catch (const json::exception &) {
        throw HandError("the hand file is corrupted: a field is missing or of the wrong type");
    }
    // The threshold and the precision are not in the file; without this step the loaded exemplars
    // would go unused.
    result.refit();
    return result;
}

} // namespace quenzar::recognition::hand
