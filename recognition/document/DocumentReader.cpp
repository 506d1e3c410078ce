// SPDX-License-Identifier: MIT
#include "document/DocumentReader.h"

#include "SuzhouDecoder.h"
#include "Utf8Text.h"
#include "page/PlaceRow.h"

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <unordered_map>

namespace quenzar::recognition {

namespace {

using Json = nlohmann::json;

// The rows of a PageAmount are held in UTF-16 while the documents are UTF-8, so place texts and
// units pass through here, as do glyphs that are to be decoded one by one.
std::u16string utf16(std::string_view text)
{
    std::u16string out;
    ToUtf16(text, out);
    return out;
}

// The element's name without its namespace prefix.
std::string_view localName(const pugi::xml_node &node)
{
    const std::string_view name = node.name();
    const std::size_t colon = name.find(':');
    // A document may bind its namespace to a prefix of its own choice: "pc:TextLine" and
    // "TextLine" both come out as "TextLine".
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The first direct child element of that name, or an empty handle. pugixml answers calls on an
// empty handle with empty nodes and empty texts, so callers chain lookups such as Layout within
// root without testing each step.
pugi::xml_node child(const pugi::xml_node &node, std::string_view name)
{
    for (pugi::xml_node each : node.children()) {
        if (each.type() == pugi::node_element && localName(each) == name)
            return each;
    }
    return {};
}

// Direct children only, in document order. The handles point into the parsed document and own
// nothing, so they must not outlive it.
std::vector<pugi::xml_node> children(const pugi::xml_node &node, std::string_view name)
{
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node each : node.children()) {
        if (each.type() == pugi::node_element && localName(each) == name)
            out.push_back(each);
    }
    return out;
}

// Every element named @p name below @p node, in document order; without recursion, so that a
// document nested however deep cannot exhaust the stack.
void descendants(const pugi::xml_node &node, std::string_view name,
                 std::vector<pugi::xml_node> &out)
{
    // An empty node has an empty first child, so a missing ReadingOrder ends the walk at once and
    // leaves the list as it was.
    pugi::xml_node at = node.first_child();
    while (at && at != node) {
        if (at.type() == pugi::node_element && localName(at) == name)
            out.push_back(at);
        // Children are visited even below an element that matched, so a TextRegion nested in
        // another TextRegion is listed too, after the one that holds it.
        if (at.first_child()) {
            at = at.first_child();
            continue;
        }
        // Climbs until some ancestor has a next sibling. Reaching the start node ends the walk;
        // without that test it would go on into the siblings of the start node.
        while (at != node && !at.next_sibling())
            at = at.parent();
        if (at != node)
            at = at.next_sibling();
    }
}

// Reads a leading number and ignores what follows it. Going through a double lets fractional
// coordinates in: "12.6" gives 13. Text that begins with no number, the empty text of a missing
// attribute included, gives the fallback, and so do infinities and NaN.
int toInt(std::string_view text, int otherwise = 0)
{
    const std::string copy(text);
    char *end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (end == copy.c_str() || !std::isfinite(value))
        return otherwise;
    // Half the int range, so that the sum of two results, such as a position and a width, still
    // fits an int.
    return int(std::clamp(std::lround(value), long(INT_MIN / 2), long(INT_MAX / 2)));
}

// Like toInt() but unrounded and unclamped: a confidence outside 0 to 1 in a document is passed on
// as it stands.
float toFloat(std::string_view text, float otherwise = 0)
{
    const std::string copy(text);
    char *end = nullptr;
    const float value = std::strtof(copy.c_str(), &end);
    return end == copy.c_str() || !std::isfinite(value) ? otherwise : value;
}

// The digits of a text of Suzhou glyphs or ASCII digits, others left out.
std::string digitsOf(std::string_view text)
{
    std::string digits;
    for (const char16_t c : utf16(text)) {
        // The ASCII test comes first and bounds c, so the cast to char loses nothing.
        if (c >= u'0' && c <= u'9')
            digits += char(c);
        else if (const char digit = DecodeGlyph(c))
            digits += digit;
    }
    return digits;
}

// The value of @p key in the tag @p tag of a PAGE custom attribute ("tag {key:value;}").
std::optional<std::string> customValue(std::string_view custom, std::string_view tag,
                                       std::string_view key)
{
    // A tag may occur more than once: when the key is not in one occurrence, the search goes on to
    // the next. For "reading {lineConfidence:0.93;missingAt:2;}" with tag "reading" and key
    // "missingAt", the first pair is passed over and the second returns "2".
    for (std::size_t at = 0; (at = custom.find(tag, at)) != std::string_view::npos;
         at += tag.size()) {
        // The tag must start a word, at the beginning or after a blank, so that it is not found as
        // the tail of a longer name.
        if (at != 0 && custom[at - 1] != ' ')
            continue;
        std::size_t open = at + tag.size();
        while (open < custom.size() && custom[open] == ' ')
            ++open;
        // Only blanks may stand between tag and brace. This also rejects a longer name that merely
        // begins with the tag, since its next letter is no brace.
        if (open >= custom.size() || custom[open] != '{')
            continue;
        const std::size_t close = custom.find('}', open);
        // Without a closing brace, close is npos and the length runs past the end; substr() cuts
        // it there, so the body is the rest of the text.
        std::string_view body = custom.substr(open + 1, close - open - 1);
        while (!body.empty()) {
            const std::size_t end = body.find(';');
            std::string_view pair = body.substr(0, end);
            while (!pair.empty() && pair.front() == ' ')
                pair.remove_prefix(1);
            const std::size_t colon = pair.find(':');
            // The key must match in full. The value is returned as written, blanks after the colon
            // included, so a comparison with "true" needs the exact text "true:" would be followed
            // by.
            if (colon != std::string_view::npos && pair.substr(0, colon) == key)
                return std::string(pair.substr(colon + 1));
            if (end == std::string_view::npos)
                break;
            body.remove_prefix(end + 1);
        }
    }
    return std::nullopt;
}

// The picture named @p name by the document at @p path, as seen from where the program runs.
std::string imagePath(const std::string &name, const std::string &path)
{
    namespace fs = std::filesystem;
    // "-" and an empty path stand for standard input, which has no folder to start from, and an
    // absolute name needs none.
    if (name.empty() || name == "-" || path.empty() || path == "-" || fs::path(name).is_absolute())
        return name;
    const fs::path folder = fs::path(path).parent_path();
    if (folder.empty())
        return name;
    // The dots are resolved in the text alone, without looking at the disk: "../img/a.png" named
    // by "out/p.xml" becomes "img/a.png".
    return (folder / fs::path(name)).lexically_normal().generic_string();
}

// The bounds of PAGE points "x,y x,y ...", pixels included.
std::optional<Box> pointsBox(std::string_view points)
{
    // The extremes start inverted, so the first point sets all four; they are meaningless until a
    // point has been read, which is what the flag records.
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    bool any = false;
    while (!points.empty()) {
        const std::size_t blank = points.find(' ');
        const std::string_view point = points.substr(0, blank);
        const std::size_t comma = point.find(',');
        // A piece without a comma, such as the empty one between two blanks, is no point and is
        // passed over.
        if (comma != std::string_view::npos) {
            const int x = toInt(point.substr(0, comma));
            const int y = toInt(point.substr(comma + 1));
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
            any = true;
        }
        if (blank == std::string_view::npos)
            break;
        points.remove_prefix(blank + 1);
    }
    if (!any)
        return std::nullopt;
    // The outermost points are themselves pixels of the box, hence the added one: "10,20 50,20
    // 50,40" gives x 10, y 20, width 41 and height 21.
    return Box{left, top, right - left + 1, bottom - top + 1};
}

// No value when Coords is missing or holds no point, which leaves the fallback to the caller: an
// empty box for a line, the line's box for a glyph.
std::optional<Box> coordsBox(const pugi::xml_node &node)
{
    return pointsBox(child(node, "Coords").attribute("points").as_string());
}

std::string unicode(const pugi::xml_node &equiv)
{
    return child(equiv, "Unicode").text().as_string();
}

// Fills every place field of the amount from one row of text. Place and unit are not taken from
// the document but parsed again from the row, so they agree with it. A second call replaces the
// first one's result.
void setPlace(PageAmount &amount, std::string_view row, float confidence, const Box &box)
{
    amount.placeBox = box;
    amount.placeRow = utf16(row);
    amount.placeConfidence = confidence;
    const place::PlaceText parsed = place::ParsePlaceRow(amount.placeRow);
    amount.place = parsed.place;
    amount.unit = parsed.unit;
}

// The digit row of a PAGE TextLine: its box, glyphs, digits and their confidence, the value.
PageAmount pageLineAmount(const pugi::xml_node &line)
{
    PageAmount amount;
    amount.box = coordsBox(line).value_or(Box{});
    pugi::xml_node digitsEquiv;
    // Two kinds of TextEquiv are told apart: the one typed xsd:decimal gives the value, and the
    // first of the others gives the digit row. Further untyped ones, such as alternative readings,
    // are passed over.
    for (const pugi::xml_node &equiv : children(line, "TextEquiv")) {
        const std::string_view type = equiv.attribute("dataType").as_string();
        if (type == "xsd:decimal") {
            amount.value = unicode(equiv);
            amount.confidence = toFloat(equiv.attribute("conf").as_string());
        } else if (!digitsEquiv) {
            digitsEquiv = equiv;
        }
    }
    if (digitsEquiv) {
        const std::string plain = child(digitsEquiv, "PlainText").text().as_string();
        const std::string digits = digitsOf(plain);
        // PlainText is preferred; Unicode is used when PlainText is missing or has no digit in it.
        amount.reading.digits = digits.empty() ? digitsOf(unicode(digitsEquiv)) : digits;
        amount.digitsConfidence = toFloat(digitsEquiv.attribute("conf").as_string());
    }
    for (const pugi::xml_node &word : children(line, "Word")) {
        for (const pugi::xml_node &glyph : children(word, "Glyph")) {
            const pugi::xml_node equiv = child(glyph, "TextEquiv");
            const std::string digit = digitsOf(unicode(equiv));
            // A glyph without a readable digit is kept as 0 rather than dropped, so its box and
            // confidence survive. One without Coords takes the box of the whole line.
            amount.reading.glyphs.push_back({digit.empty() ? 0 : digit.front() - '0',
                                             toFloat(equiv.attribute("conf").as_string()),
                                             coordsBox(glyph).value_or(amount.box)});
        }
    }
    const std::string_view custom = line.attribute("custom").as_string();
    // Where the line carries no confidence of its own, as in documents that lack this custom
    // attribute, that of the digits stands in for it.
    if (const auto line = customValue(custom, "reading", "lineConfidence"))
        amount.reading.lineConfidence = toFloat(*line);
    else
        amount.reading.lineConfidence = amount.digitsConfidence;
    // A text that is no number gives -1, the mark for no missing digit.
    if (const auto missing = customValue(custom, "reading", "missingAt"))
        amount.reading.missingAt = toInt(*missing, -1);
    // With no value there is no confidence in one, so the digits' is used; readPage() may still
    // lower it by the place row's.
    if (amount.value.empty())
        amount.confidence = amount.digitsConfidence;
    return amount;
}

PageResult readPage(const pugi::xml_node &root, const std::string &path)
{
    const pugi::xml_node page = child(root, "Page");
    if (!page)
        throw DocumentError("the PAGE XML document has no Page");
    PageResult result;
    result.file = imagePath(page.attribute("imageFilename").as_string(), path);
    result.reading.width = std::max(page.attribute("imageWidth").as_int(), 0);
    result.reading.height = std::max(page.attribute("imageHeight").as_int(), 0);
    const std::string_view custom = page.attribute("custom").as_string();
    // The presence of the key is enough to choose the column layout; its value is not looked at.
    if (customValue(custom, "layout", "columns"))
        result.reading.layout = PageLayout::Columns;
    if (const auto number = customValue(custom, "image", "page"))
        result.page = std::max(toInt(*number, 1), 1);
    if (const auto count = customValue(custom, "image", "pages"))
        result.pageCount = std::max(toInt(*count, 1), result.page);
    // Covers a document that gives a page number but no count: page 3 without "pages" gets a count
    // of at least 3.
    result.pageCount = std::max(result.pageCount, result.page);

    std::vector<pugi::xml_node> regions;
    descendants(page, "TextRegion", regions);
    std::vector<pugi::xml_node> refs;
    descendants(child(page, "ReadingOrder"), "RegionRefIndexed", refs);
    // The sort is stable, so references with equal indexes keep the document's order; a missing
    // index counts as 0.
    std::stable_sort(refs.begin(), refs.end(), [](const auto &a, const auto &b) {
        return a.attribute("index").as_int() < b.attribute("index").as_int();
    });
    // The regions the reading order names, in its order, then the others in the document's.
    std::unordered_map<std::string_view, std::size_t> byId;
    // The keys are views into the attributes of the parsed document, which outlives this map.
    // emplace() keeps the first region when two share an id; the second is still read, among the
    // unnamed ones.
    for (std::size_t i = 0; i < regions.size(); ++i)
        byId.emplace(regions[i].attribute("id").as_string(), i);
    std::vector<bool> taken(regions.size(), false);
    std::vector<pugi::xml_node> ordered;
    ordered.reserve(regions.size());
    for (const pugi::xml_node &ref : refs) {
        const auto found = byId.find(ref.attribute("regionRef").as_string());
        // A reference to an unknown region is ignored, and a region referred to twice is taken
        // once, so no amount is doubled.
        if (found != byId.end() && !taken[found->second]) {
            taken[found->second] = true;
            ordered.push_back(regions[found->second]);
        }
    }
    for (std::size_t i = 0; i < regions.size(); ++i) {
        if (!taken[i])
            ordered.push_back(regions[i]);
    }

    for (const pugi::xml_node &region : ordered) {
        const std::string_view regionCustom = region.attribute("custom").as_string();
        const bool corrected =
            customValue(regionCustom, "status", "corrected").value_or("") == "true";
        const bool doubtful = customValue(regionCustom, "doubtful", "value").value_or("") == "true";
        // Where this region's amounts begin. The steps below use it so that they do not touch an
        // amount of an earlier region.
        const std::size_t first = result.reading.amounts.size();
        for (const pugi::xml_node &line : children(region, "TextLine")) {
            const std::string_view id = line.attribute("id").as_string();
            // A place row belongs to the amount just before it in the same region. If none has
            // been read there yet, the line is taken as an amount of its own.
            if (id.ends_with("_place") && result.reading.amounts.size() > first) {
                const pugi::xml_node equiv = child(line, "TextEquiv");
                setPlace(result.reading.amounts.back(), unicode(equiv),
                         toFloat(equiv.attribute("conf").as_string()),
                         coordsBox(line).value_or(Box{}));
                continue;
            }
            result.reading.amounts.push_back(pageLineAmount(line));
            // corrected and reviewed run parallel to amounts, one entry for each, so all three
            // grow together. An amount marked corrected but doubtful does not count as reviewed.
            result.corrected.push_back(corrected);
            result.reviewed.push_back(corrected && !doubtful);
        }
        // PAGE 2013 holds the value as the region's text.
        const pugi::xml_node value = child(region, "TextEquiv");
        // The region's text is tied to an amount only when the region gave exactly one; among
        // several lines it could not be told whose value it is.
        if (value && result.reading.amounts.size() == first + 1) {
            PageAmount &amount = result.reading.amounts.back();
            amount.value = unicode(value);
            amount.confidence = toFloat(value.attribute("conf").as_string());
        }
        for (std::size_t i = first; i < result.reading.amounts.size(); ++i) {
            PageAmount &amount = result.reading.amounts[i];
            // An unknown value rests on both rows, so the weaker one decides: digits at 0.9 and a
            // place row at 0.7 give 0.7.
            if (amount.value.empty() && amount.placeBox)
                amount.confidence = std::min(amount.confidence, amount.placeConfidence);
        }
    }
    return result;
}

Box altoBox(const pugi::xml_node &node)
{
    return {toInt(node.attribute("HPOS").as_string()), toInt(node.attribute("VPOS").as_string()),
            toInt(node.attribute("WIDTH").as_string()),
            toInt(node.attribute("HEIGHT").as_string())};
}

// TAGREFS is a list of ids parted by blanks. Whole ids are compared, so "doubtful2" does not pass
// for "doubtful".
bool tagged(const pugi::xml_node &node, std::string_view tag)
{
    std::string_view refs = node.attribute("TAGREFS").as_string();
    while (!refs.empty()) {
        const std::size_t blank = refs.find(' ');
        if (refs.substr(0, blank) == tag)
            return true;
        if (blank == std::string_view::npos)
            break;
        refs.remove_prefix(blank + 1);
    }
    return false;
}

std::vector<PageResult> readAlto(const pugi::xml_node &root, const std::string &path)
{
    const std::string file =
        imagePath(child(child(child(root, "Description"), "sourceImageInformation"), "fileName")
                      .text()
                      .as_string(),
                  path);
    std::vector<PageResult> results;
    for (const pugi::xml_node &page : children(child(root, "Layout"), "Page")) {
        PageResult result;
        result.file = file;
        // A missing or unreadable number, or one below 1, becomes page 1. The count is then set to
        // the same number, as no total is read here.
        result.page = std::max(toInt(page.attribute("PHYSICAL_IMG_NR").as_string(), 1), 1);
        result.pageCount = result.page;
        result.reading.width = std::max(toInt(page.attribute("WIDTH").as_string()), 0);
        result.reading.height = std::max(toInt(page.attribute("HEIGHT").as_string()), 0);
        std::vector<pugi::xml_node> blocks;
        descendants(page, "TextBlock", blocks);
        for (const pugi::xml_node &block : blocks) {
            // Stays empty until the block's first TextLine, which becomes the amount; a block
            // without lines adds nothing to the page.
            std::optional<PageAmount> amount;
            const bool doubtful = tagged(block, "doubtful");
            for (const pugi::xml_node &line : children(block, "TextLine")) {
                const pugi::xml_node string = child(line, "String");
                const std::string_view id = line.attribute("ID").as_string();
                if (amount && id.ends_with("_place")) {
                    setPlace(*amount, string.attribute("CONTENT").as_string(),
                             toFloat(string.attribute("WC").as_string()), altoBox(line));
                    continue;
                }
                // One block gives one amount. Place rows were dealt with above, so another line
                // here ends the block.
                if (amount)
                    break;
                amount.emplace();
                amount->box = altoBox(line);
                const std::string content = string.attribute("CONTENT").as_string();
                amount->reading.digits = digitsOf(content);
                amount->digitsConfidence = toFloat(string.attribute("WC").as_string());
                for (const pugi::xml_node &alternative : children(string, "ALTERNATIVE")) {
                    // The value travels as an ALTERNATIVE with the purpose "value"; other
                    // alternatives are passed over, and without this one the value stays empty.
                    if (std::string_view(alternative.attribute("PURPOSE").as_string()) == "value")
                        amount->value = alternative.text().as_string();
                }
                const std::vector<pugi::xml_node> glyphs = children(string, "Glyph");
                for (const pugi::xml_node &glyph : glyphs) {
                    const std::string digit = digitsOf(glyph.attribute("CONTENT").as_string());
                    amount->reading.glyphs.push_back({digit.empty() ? 0 : digit.front() - '0',
                                                      toFloat(glyph.attribute("GC").as_string()),
                                                      altoBox(glyph)});
                }
                // Without Glyphs (ALTO 3), a glyph a digit over the string, from its CC.
                if (glyphs.empty()) {
                    std::string_view cc = string.attribute("CC").as_string();
                    for (const char digit : amount->reading.digits) {
                        while (!cc.empty() && cc.front() == ' ')
                            cc.remove_prefix(1);
                        float confidence = amount->digitsConfidence;
                        if (!cc.empty() && cc.front() >= '0' && cc.front() <= '9') {
                            // CC runs from 0, sure, to 9, unsure, the other way round from a
                            // confidence: 0 gives 1.0, 3 gives about 0.67 and 9 gives 0. Once CC
                            // runs out or shows another character, the remaining digits keep the
                            // whole string's confidence.
                            confidence = 1.0f - float(cc.front() - '0') / 9.0f;
                            cc.remove_prefix(1);
                        }
                        amount->reading.glyphs.push_back(
                            {digit - '0', confidence, altoBox(string)});
                    }
                }
                amount->reading.lineConfidence = doubtful ? 0.0f : 1.0f;
            }
            if (!amount)
                continue;
            // Worked out after the loop, since the place row follows the digit row and its
            // confidence is not known before.
            amount->confidence = amount->placeBox
                                     ? std::min(amount->digitsConfidence, amount->placeConfidence)
                                     : amount->digitsConfidence;
            result.reading.amounts.push_back(std::move(*amount));
            result.corrected.push_back(std::string_view(block.attribute("CS").as_string()) ==
                                       "true");
            // Reads the entry pushed just above, so the two lines must keep their order.
            result.reviewed.push_back(result.corrected.back() && !doubtful);
        }
        results.push_back(std::move(result));
    }
    return results;
}

// Null, or anything else that is no object, gives no box, which is how an amount without a place
// row is told. Missing members count as 0, while one that is no number throws a JSON exception
// that readJsonLines() reports.
std::optional<Box> jsonBox(const Json &box)
{
    if (!box.is_object())
        return std::nullopt;
    return Box{box.value("x", 0), box.value("y", 0), box.value("width", 0), box.value("height", 0)};
}

// A missing key, null or another type gives an empty text, so the null that stands for an unknown
// value reads back as an empty one.
std::string jsonText(const Json &object, const char *key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// As lenient as jsonText(): whatever is no number counts as 0.
float jsonFloat(const Json &object, const char *key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_number() ? found->get<float>() : 0.0f;
}

// A JSON page names its picture as it was given to the reader: the name beside the document is
// taken when there is a picture there, else the name as given.
std::string jsonImagePath(const std::string &name, const std::string &path)
{
    const std::string beside = imagePath(name, path);
    std::error_code error;
    // The error code keeps exists() from throwing; a failed lookup counts as no picture there, and
    // the name is used as given.
    return beside != name && std::filesystem::exists(beside, error) ? beside : name;
}

PageResult readJson(const Json &object, const std::string &path)
{
    if (!object.is_object() || !object.contains("amounts"))
        throw DocumentError("a JSON line is no page: it has no amounts");
    PageResult result;
    result.file = jsonImagePath(jsonText(object, "file"), path);
    result.page = std::max(object.value("page", 1), 1);
    // The count falls back on the page number and is never below it.
    result.pageCount = std::max(object.value("pages", result.page), result.page);
    result.reading.width = object.value("width", 0);
    result.reading.height = object.value("height", 0);
    result.error = jsonText(object, "error");
    result.errorCode = jsonText(object, "code");
    for (const Json &item : object.at("amounts")) {
        if (!item.is_object())
            continue;
        PageAmount amount;
        amount.value = jsonText(item, "value");
        amount.unit = utf16(jsonText(item, "unit"));
        amount.place = utf16(jsonText(item, "place"));
        amount.placeRow = utf16(jsonText(item, "place_row"));
        amount.reading.digits = jsonText(item, "digits");
        amount.confidence = jsonFloat(item, "confidence");
        amount.digitsConfidence = jsonFloat(item, "digits_confidence");
        amount.placeConfidence = jsonFloat(item, "place_confidence");
        amount.reading.lineConfidence = jsonFloat(item, "line_confidence");
        const auto missing = item.find("missing_at");
        // Null, as written when no digit is missing, comes back as -1.
        amount.reading.missingAt =
            missing != item.end() && missing->is_number_integer() ? missing->get<int>() : -1;
        amount.box = jsonBox(item.value("box", Json())).value_or(Box{});
        amount.placeBox = jsonBox(item.value("place_box", Json()));
        for (const Json &glyph : item.value("glyphs", Json::array())) {
            if (glyph.is_object())
                amount.reading.glyphs.push_back(
                    {glyph.value("digit", 0), jsonFloat(glyph, "confidence"),
                     jsonBox(glyph.value("box", Json())).value_or(Box{})});
        }
        result.corrected.push_back(item.value("corrected", false));
        // Depends on the push just above, as in readAlto().
        result.reviewed.push_back(result.corrected.back() && !item.value("doubtful", false));
        result.reading.amounts.push_back(std::move(amount));
    }
    return result;
}

std::vector<PageResult> readJsonLines(std::string_view bytes, const std::string &path)
{
    std::vector<PageResult> results;
    std::size_t number = 0;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view line = bytes.substr(0, end);
        // Blank lines are counted although they are skipped, so the number in an error message is
        // the line's number in the document.
        ++number;
        if (line.find_first_not_of(" \t\r") != std::string_view::npos) {
            // parse_error derives from Json::exception, so it must be caught first, or broken JSON
            // would be reported as a page of the wrong shape. Whichever error it is, the whole
            // read ends and the pages of earlier lines are not returned.
            try {
                results.push_back(readJson(Json::parse(line), path));
            } catch (const Json::parse_error &error) {
                throw DocumentError("line " + std::to_string(number) +
                                    " is no JSON object: " + error.what());
            } catch (const Json::exception &error) {
                throw DocumentError("line " + std::to_string(number) +
                                    " is no page as Quenzar writes it: " + error.what());
            } catch (const DocumentError &error) {
                throw DocumentError("line " + std::to_string(number) + ": " + error.what());
            }
        }
        if (end == std::string_view::npos)
            break;
        bytes.remove_prefix(end + 1);
    }
    return results;
}

} // namespace

std::vector<PageResult> ReadPageDocuments(std::string_view bytes, const std::string &path)
{
    // The byte order mark is no blank, so left in place it would hide the brace that marks JSON.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    const std::size_t first = bytes.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        throw DocumentError("the document is empty");
    // An XML document cannot begin with a brace, so the first visible character decides. The bytes
    // are handed on with their leading blank lines, which keeps the line numbers right.
    if (bytes[first] == '{')
        return readJsonLines(bytes, path);
    pugi::xml_document document;
    // load_buffer() parses a copy of the bytes. The nodes belong to the local document, and the
    // readers copy what they keep into their results before it is destroyed.
    const pugi::xml_parse_result parsed = document.load_buffer(bytes.data(), bytes.size());
    if (!parsed)
        throw DocumentError(std::string("not a PAGE XML, ALTO or JSON document: ") +
                            parsed.description() + " at byte " + std::to_string(parsed.offset));
    const pugi::xml_node root = document.document_element();
    // PAGE holds a single page in a document, whereas ALTO may hold several, or none, in which
    // case the list comes back empty.
    if (localName(root) == "PcGts")
        return {readPage(root, path)};
    if (localName(root) == "alto")
        return readAlto(root, path);
    throw DocumentError("not a PAGE XML, ALTO or JSON document: its root is " +
                        std::string(root.name()));
}

} // namespace quenzar::recognition
