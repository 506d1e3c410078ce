// SPDX-License-Identifier: MIT
#include "document/DocumentReader.h"
#include "document/PageDocuments.h"
#include "document/XmlTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <functional>
#include <map>
#include <memory>

using quenzar::recognition::AltoDocument;
using quenzar::recognition::AltoVersion;
using quenzar::recognition::DocumentOptions;
using quenzar::recognition::PageAmount;
using quenzar::recognition::PageLayout;
using quenzar::recognition::PageResult;
using quenzar::recognition::PageXmlDocument;
using quenzar::recognition::PageXmlVersion;
namespace recognition = quenzar::recognition;

namespace {

// A name with every character that XML, JSON and CSV must escape or quote.
constexpr char TrickyName[] = "ledger \"A\", <p&l>'s.png";
// A fixed time in place of the clock, so that the same page written twice gives the same bytes.
// The round trip and the comparison of the two XML writers both depend on this.
constexpr char Stamp[] = "2026-01-02T03:04:05Z";

// The documents a page is written as, each a row of the tables below.
enum class Format { Page2019, Page2013, Alto4, Alto3, Hocr, Json };

// Gives one page as the bytes of one format. The options come by value, so the version set below
// stays out of the caller's copy. JSON is written without them, so an output path has no effect on
// the picture's name there.
std::string written(const PageResult &page, Format format, DocumentOptions options = {})
{
    // A time set by the caller is kept; an empty one becomes the stamp before a writer sees it.
    if (options.created.empty())
        options.created = Stamp;
    switch (format) {
    // No version is set here, so this case and the ALTO 4 one rest on the defaults of
    // DocumentOptions. A changed default would make them fail against the schemas that schemaOf
    // names.
    case Format::Page2019:
        return PageXmlDocument(page, options);
    case Format::Page2013:
        options.pageVersion = PageXmlVersion::V2013;
        return PageXmlDocument(page, options);
    case Format::Alto4:
        return AltoDocument(page, options);
    case Format::Alto3:
        options.altoVersion = AltoVersion::V3;
        return AltoDocument(page, options);
    case Format::Hocr:
        return recognition::HocrDocument(page, options);
    // AppendPageJson adds to the string it is given, so it needs an empty one to give a single
    // page's line.
    case Format::Json: {
        std::string out;
        recognition::AppendPageJson(out, page);
        return out;
    }
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return {};
}

// The schema's file name within the QUENZAR_SCHEMAS folder. Null stands for a format without a
// schema here: documentsValidate then has hOCR checked for being well formed and no more.
const char *schemaOf(Format format)
{
    switch (format) {
    case Format::Page2019:
        return "pagecontent-2019-07-15.xsd";
    case Format::Page2013:
        return "pagecontent-2013-07-15.xsd";
    case Format::Alto4:
        return "alto-4-4.xsd";
    case Format::Alto3:
        return "alto-3-1.xsd";
    default:
        return nullptr;
    }
}

// A digit row read as @p digits, one glyph every 10 pixels from (x, y).
PageAmount amount(std::string digits, int x, int y)
{
    // The second glyph gets 0.5 and the others 0.99, so a row of two or more digits holds one low
    // glyph. For "4022" at (10, 5) the glyphs start at x 10, 20, 30 and 40 and are 9 wide, with
    // one empty column between neighbours. A one-digit row such as "7" has no low glyph.
    PageAmount amount;
    for (std::size_t i = 0; i < digits.size(); ++i)
        amount.reading.glyphs.push_back(
            {digits[i] - '0', i == 1 ? 0.5f : 0.99f, {x + int(i) * 10, y, 9, 20}});
    // Moved only after the loop above has read the digits. From here on the parameter must not be
    // used, which is why the width below is taken from the reading: four digits give 40.
    amount.reading.digits = std::move(digits);
    amount.reading.lineConfidence = 0.99f;
    amount.box = {x, y, int(amount.reading.digits.size()) * 10, 20};
    // Computed from the glyphs and the line confidence, so both must be filled in by now. A test
    // that changes a glyph afterwards has to set these two fields again itself.
    amount.digitsConfidence = amount.reading.confidence();
    amount.confidence = amount.reading.confidence();
    return amount;
}

// A page of two amounts: 40.22 元 with its place row, then 7 whose place row is unread.
PageResult ledgerPage()
{
    // The place row starts at x 10, under the first digit, so 十 makes the 4 four tens and 4022
    // becomes 40.22. The value is set by hand here, not computed. Page number and page count keep
    // their defaults, which the documents show as page 1 of 1.
    PageResult page;
    page.file = TrickyName;
    page.reading.width = 300;
    page.reading.height = 200;
    PageAmount known = amount("4022", 10, 5);
    known.placeBox = recognition::Box{10, 27, 20, 12};
    known.placeRow = u"十元";
    known.place = u"十";
    known.unit = u"元";
    known.value = "40.22";
    // Three different confidences show which one a writer has put where. Each is a sum of powers
    // of two (0.8125 is 13/16), so a float and the number read back from JSON agree exactly.
    known.placeConfidence = 0.75f;
    known.digitsConfidence = 0.8125f;
    known.confidence = 0.5f;
    page.reading.amounts.push_back(known);
    page.reading.amounts.push_back(amount("7", 100, 60));
    // One mark for two amounts: the second has no entry, and the documents are expected to call it
    // not corrected.
    page.corrected = {true};
    return page;
}

// One amount that needs no second look: 51 元, every glyph and the line sure.
PageResult surePage()
{
    // The place is left empty because the place row holds just the unit, which shows in CSV as an
    // empty field between 元 and the digits.
    PageResult page;
    page.file = "sure.png";
    page.reading.width = 200;
    page.reading.height = 100;
    PageAmount sure = amount("51", 20, 20);
    // amount() has given the second glyph 0.5, which alone would make the amount doubtful.
    for (auto &glyph : sure.reading.glyphs)
        glyph.confidence = 0.99f;
    // amount() took these from the glyphs before the loop raised them, so they are set anew. The
    // amount's own confidence is then lowered to 0.97, the smaller of the digits' 0.99 and the
    // place row's 0.97.
    sure.digitsConfidence = sure.confidence = 0.99f;
    sure.placeBox = recognition::Box{20, 42, 10, 10};
    sure.placeRow = sure.unit = u"元";
    sure.placeConfidence = 0.97f;
    sure.value = "51";
    sure.confidence = 0.97f;
    page.reading.amounts.push_back(sure);
    return page;
}

// Boxes that stick out: glyphs past their row, a row past the page's edges, a glyph away from
// its row altogether, a place row far below.
PageResult unrulyPage()
{
    // Starts from the ledger page of 300 by 200 pixels, so its last column is 299 and its last row
    // 199. The values and digits stay as they were; only boxes, the file name and one confidence
    // change.
    PageResult page = ledgerPage();
    page.file = "unruly.png";
    PageAmount &first = page.reading.amounts[0];
    // Covers columns -3 to 36 and rows 185 to 204. Cut to the page this leaves columns 0 to 36 and
    // rows 185 to 199, which is why the expected baseline is "0,198 36,198".
    first.box = {-3, 185, 40, 20};
    // The glyphs start at x -8, 4, 16 and 28 and are 14 wide, so neighbours overlap by two
    // columns. Their rows 180 to 209 pass the digit row both above and below.
    for (std::size_t i = 0; i < first.reading.glyphs.size(); ++i)
        first.reading.glyphs[i].box = {-8 + int(i) * 12, 180, 14, 30};
    // Columns 250 to 329 and rows 190 to 219, of which 250 to 299 and 190 to 199 lie on the page.
    first.placeBox = recognition::Box{250, 190, 80, 30};
    PageAmount &second = page.reading.amounts[1];
    // Right of the page, and with rows 10 to 29 above its own digit row, which begins at row 60.
    // The nearest edge is that top row, so the foot is expected at 61, the first row inside.
    second.reading.glyphs[0].box = {500, 10, 9, 20};
    // Above 1, so a writer has to bring it into range before it can stand in a document.
    second.reading.glyphs[0].confidence = 1.5f;
    return page;
}

// A picture without a reading: no size and no amounts, only an error text and its code. Plain text
// and CSV give nothing for it, while JSON still gives a line.
PageResult failedPage()
{
    PageResult page;
    page.file = TrickyName;
    page.error = "no numeral found in the picture";
    page.errorCode = "picture-no-numeral";
    return page;
}

// The length is passed along, so a zero byte would not end the string early. Comparing QStrings
// also lets a failed QCOMPARE show CJK text readably.
QString text(const std::string &bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// A line that does not parse gives a warning and an empty object rather than a failure here; the
// caller's comparisons then fail on the missing fields. The line feed at the end is white space to
// the parser.
QJsonObject parseJsonLine(const std::string &line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("%s in %s", qPrintable(error.errorString()), line.c_str());
    return document.object();
}

// Every value of attribute @p attribute on elements named @p element, in document order.
QStringList attributes(const std::string &xml, const QString &element, const QString &attribute)
{
    // An element without the attribute adds an empty string, so the list has one entry for each
    // element of that name. The place row's String in ALTO thus shows up as "" in the list of CC
    // values.
    QStringList values;
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    while (!reader.atEnd()) {
        // name() is the local name without a prefix, so the same call serves documents with
        // different namespaces.
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == element)
            values << reader.attributes().value(attribute).toString();
    }
    // The error goes into the list as a value. A document that breaks off then fails the caller's
    // comparison, even where the values found before the break were the expected ones.
    if (reader.hasError())
        values << QStringLiteral("<error: %1>").arg(reader.errorString());
    return values;
}

// The text of each element named @p element.
QStringList texts(const std::string &xml, const QString &element)
{
    QStringList values;
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    while (!reader.atEnd()) {
        // Without IncludeChildElements a child element would be an error. The call reads on to the
        // matching end tag, so an element of the same name nested inside adds its text to the
        // outer one and gets no entry of its own.
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == element)
            values << reader.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    if (reader.hasError())
        values << QStringLiteral("<error: %1>").arg(reader.errorString());
    return values;
}

// An element of a document read back with Qt's own reader, apart from the writers' libraries.
struct Node
{
    QString name;
    QXmlStreamAttributes attributes;
    QString text;
    // Not owned. It stays valid because a node lives on the heap behind its unique_ptr, so a
    // growing list of children moves pointers and not nodes. It is null only on the nameless root
    // that parseTree puts above the document element.
    Node *parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;

    // A missing attribute and an empty one both give an empty string; where the difference
    // matters, callers ask hasAttribute().
    QString attribute(const QString &key) const { return attributes.value(key).toString(); }
    // Visits a node before its children, so a visitor meets the elements in the order of their
    // start tags. The nameless root is visited first, and visitors must cope with its empty name.
    // The recursion goes as deep as the elements are nested.
    void walk(const std::function<void(const Node &)> &visit) const
    {
        visit(*this);
        for (const auto &child : children)
            child->walk(visit);
    }
    // Looks at direct children only and gives the first match, or null when there is none.
    const Node *child(const QString &childName) const
    {
        for (const auto &each : children) {
            if (each->name == childName)
                return each.get();
        }
        return nullptr;
    }
};

// Builds the tree with one cursor: a start tag adds a child and steps into it, an end tag steps
// back out. The result is null when the XML is not well formed, so callers check it before they
// walk it.
std::unique_ptr<Node> parseTree(const std::string &xml)
{
    auto root = std::make_unique<Node>();
    Node *at = root.get();
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            auto node = std::make_unique<Node>();
            node->name = reader.name().toString();
            node->attributes = reader.attributes();
            node->parent = at;
            // The node is moved into its parent's list first; the cursor is then taken from the
            // list, since the local pointer is empty after the move.
            at->children.push_back(std::move(node));
            at = at->children.back().get();
            break;
        }
        case QXmlStreamReader::EndElement:
            // The reader reports an end tag without its start tag as an error instead of an end
            // element, so the cursor cannot climb above the nameless root.
            at = at->parent;
            break;
        case QXmlStreamReader::Characters:
            // Added, not assigned, as an element's text can arrive in several pieces with children
            // between them. It holds the element's own text, with the white space between its
            // children, and not the text of those children.
            at->text += reader.text();
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        qWarning("%s", qPrintable(reader.errorString()));
    // A tree that was built up to an error is dropped, so no test passes on half a document.
    return reader.hasError() ? nullptr : std::move(root);
}

// PAGE points as the rectangle of their corner pixels.
QRect pointsRect(const QString &points)
{
    // Starts at the extremes so that the first point sets all four sides; the list must therefore
    // hold at least one point. A polygon gives the rectangle around it.
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (const QString &point : points.split(' ', Qt::SkipEmptyParts)) {
        const QStringList xy = point.split(',');
        left = std::min(left, xy.value(0).toInt());
        right = std::max(right, xy.value(0).toInt());
        top = std::min(top, xy.value(1).toInt());
        bottom = std::max(bottom, xy.value(1).toInt());
    }
    // QRect made from two points counts both corners as inside. "10,5 49,5 49,38 10,38" thus gives
    // 40 by 34 pixels, not 39 by 33.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// The box of an element of @p format, or a null rectangle for an element without one.
QRect boxOf(const Node &node, Format format)
{
    // Each format keeps its boxes elsewhere, but the results all count pixels alike, so one test
    // can compare them. The null rectangle makes the callers skip an element or look further up
    // the tree.
    switch (format) {
    case Format::Page2019:
    case Format::Page2013:
        // In PAGE the box belongs to a Coords child. The Page element has none and gives its
        // picture size instead, as a rectangle from (0, 0).
        if (const Node *coords = node.child("Coords"))
            return pointsRect(coords->attribute("points"));
        if (node.name == "Page")
            return QRect(0, 0, node.attribute("imageWidth").toInt(),
                         node.attribute("imageHeight").toInt());
        return {};
    case Format::Alto4:
    case Format::Alto3:
        // Asking for HPOS first keeps an element without a position from passing for one at (0,
        // 0).
        if (!node.attributes.hasAttribute("HPOS"))
            return {};
        return QRect(node.attribute("HPOS").toInt(), node.attribute("VPOS").toInt(),
                     node.attribute("WIDTH").toInt(), node.attribute("HEIGHT").toInt());
    case Format::Hocr: {
        // The pattern takes digits only, so a negative coordinate does not match and the element
        // seems to have no box. The count in boxesWithinTheirParents then comes out too low and
        // shows it.
        const QRegularExpressionMatch match =
            QRegularExpression("bbox (\\d+) (\\d+) (\\d+) (\\d+)").match(node.attribute("title"));
        if (!match.hasMatch())
            return {};
        // The right and bottom of an hOCR bbox lie one past the last pixel, while QRect wants the
        // last pixel itself. "bbox 0 0 300 200" becomes the corners (0, 0) and (299, 199), which
        // is 300 by 200.
        return QRect(QPoint(match.captured(1).toInt(), match.captured(2).toInt()),
                     QPoint(match.captured(3).toInt() - 1, match.captured(4).toInt() - 1));
    }
    case Format::Json:
        break;
    }
    return {};
}

} // namespace

// Registers both types with Qt's meta-type system, which the table columns and QFETCH need for a
// type of one's own. The macro specialises a Qt template, so it stands outside the unnamed
// namespace.
Q_DECLARE_METATYPE(PageResult)
Q_DECLARE_METATYPE(Format)

class TestPageDocuments : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests in the order they are declared. A slot whose name
    // ends in _data is not a test by itself: it fills the table for the slot of the same name,
    // which then runs once for each row.
    void textLines_data();
    void textLines();
    void jsonObject();
    void jsonOfAFailedPicture();
    void csvGuardsAndQuotes_data();
    void csvGuardsAndQuotes();
    void csvDocument();
    void namesByteForByte_data();
    void namesByteForByte();
    void xmlKeepsTrickyNames_data();
    void xmlKeepsTrickyNames();
    void relativeImageNames_data();
    void relativeImageNames();
    void xmlContent();
    void confidences_data();
    void confidences();
    void doubtMarks_data();
    void doubtMarks();
    void reviewedDoubt_data();
    void reviewedDoubt();
    void boxesWithinTheirParents_data();
    void boxesWithinTheirParents();
    void baselines_data();
    void baselines();
    void hocrAsToolsCheckIt();
    void documentsValidate_data();
    void documentsValidate();
    void writersAgree_data();
    void writersAgree();
    void roundTrip_data();
    void roundTrip();
    void readsAcrossFormats();
    void readsOtherToolsPage();
    void jsonPictureFound_data();
    void jsonPictureFound();
    void readErrors_data();
    void readErrors();
};

// A line is value with unit, digits, box and file, parted by tabs. An amount without a value
// leaves the first field empty but keeps its tab. The file name stands unquoted, even with a comma
// and quotes in it.
void TestPageDocuments::textLines_data()
{
    QTest::addColumn<PageResult>("page");
    QTest::addColumn<QString>("expected");

    QTest::newRow("value known, then unknown")
        << ledgerPage()
        << QStringLiteral("40.22 元\t4022\t10,5,40,20\t%1\n\t7\t100,60,10,20\t%1\n")
               .arg(QString::fromUtf8(TrickyName));
    // A page of several gets its number after the file name, and the count of pages is not shown.
    // A page that is 1 of 1, as in the row above, has no such suffix.
    PageResult second = ledgerPage();
    second.reading.amounts.resize(1);
    second.page = 2;
    second.pageCount = 3;
    QTest::newRow("page of a TIFF") << second
                                    << QStringLiteral("40.22 元\t4022\t10,5,40,20\t%1 (page 2)\n")
                                           .arg(QString::fromUtf8(TrickyName));
    QTest::newRow("picture not read") << failedPage() << QString();
}

void TestPageDocuments::textLines()
{
    // The function appends, so the string starts out empty and holds just this page.
    QFETCH(PageResult, page);
    QFETCH(QString, expected);
    std::string out;
    recognition::AppendPageText(out, page);
    QCOMPARE(text(out), expected);
}

void TestPageDocuments::jsonObject()
{
    std::string line;
    recognition::AppendPageJson(line, ledgerPage());
    // The line must end in a line feed and hold no other, since one page is one line of JSON. The
    // break between the digits and the place row in "suzhou" therefore has to be escaped.
    QVERIFY(line.ends_with('\n'));
    QCOMPARE(line.find('\n'), line.size() - 1);
    const QJsonObject object = parseJsonLine(line);
    QCOMPARE(object.value("file").toString(), QString::fromUtf8(TrickyName));
    QCOMPARE(object.value("page").toInt(), 1);
    QCOMPARE(object.value("pages").toInt(), 1);
    QCOMPARE(object.value("width").toInt(), 300);
    QCOMPARE(object.value("height").toInt(), 200);
    QVERIFY(!object.contains("error"));

    const QJsonArray amounts = object.value("amounts").toArray();
    QCOMPARE(amounts.size(), 2);
    const QJsonObject known = amounts[0].toObject();
    QCOMPARE(known.value("value").toString(), QStringLiteral("40.22"));
    QCOMPARE(known.value("unit").toString(), QStringLiteral("元"));
    QCOMPARE(known.value("place").toString(), QStringLiteral("十"));
    QCOMPARE(known.value("place_row").toString(), QStringLiteral("十元"));
    QCOMPARE(known.value("digits").toString(), QStringLiteral("4022"));
    // As `write 40.22 --unit 元` gives it: the second 2 horizontal, the place row under it.
    QCOMPARE(known.value("suzhou").toString(), QStringLiteral("〤〇〢二\n十元"));
    QCOMPARE(known.value("confidence").toDouble(), 0.5);
    QCOMPARE(known.value("digits_confidence").toDouble(), 0.8125);
    QCOMPARE(known.value("place_confidence").toDouble(), 0.75);
    QCOMPARE(known.value("corrected").toBool(), true);
    QCOMPARE(known.value("doubtful").toBool(), true);
    // 0.99f widened to a double is about 0.9900000095, which is further from 0.99 than QCOMPARE's
    // tolerance for doubles allows. The writer thus has to put out the short decimal.
    QCOMPARE(known.value("line_confidence").toDouble(), 0.99);
    // isNull() is true for a null that is there and false for a missing key, so the key has to be
    // written even when nothing is missing. The same holds for the null "value" and "place_box"
    // below.
    QVERIFY(known.value("missing_at").isNull());
    QCOMPARE(known.value("box").toObject().value("width").toInt(), 40);
    QCOMPARE(known.value("place_box").toObject().value("y").toInt(), 27);
    const QJsonArray glyphs = known.value("glyphs").toArray();
    QCOMPARE(glyphs.size(), 4);
    QCOMPARE(glyphs[3].toObject().value("glyph").toString(), QStringLiteral("二"));
    // The second glyph is the one that amount() gave 0.5.
    QCOMPARE(glyphs[1].toObject().value("low").toBool(), true);
    QCOMPARE(glyphs[1].toObject().value("confidence").toDouble(), 0.5);
    // The third glyph stands at 10 + 2 * 10 = 30.
    QCOMPARE(glyphs[2].toObject().value("box").toObject().value("x").toInt(), 30);

    const QJsonObject unknown = amounts[1].toObject();
    QVERIFY(unknown.value("value").isNull());
    // Without a place row the text is a single line, with no line feed after it.
    QCOMPARE(unknown.value("suzhou").toString(), QStringLiteral("〧"));
    QVERIFY(unknown.value("place_box").isNull());
    QCOMPARE(unknown.value("corrected").toBool(), false);
    // Its glyph and its line have 0.99, as on the sure page, yet it is doubtful because it has no
    // value.
    QCOMPARE(unknown.value("doubtful").toBool(), true);
}

void TestPageDocuments::jsonOfAFailedPicture()
{
    // The failed picture keeps its place in the output as an object with no amounts, so whoever
    // reads the lines learns which picture it was and why.
    std::string line;
    recognition::AppendPageJson(line, failedPage());
    const QJsonObject object = parseJsonLine(line);
    QCOMPARE(object.value("amounts").toArray().size(), 0);
    QCOMPARE(object.value("error").toString(), QStringLiteral("no numeral found in the picture"));
    QCOMPARE(object.value("code").toString(), QStringLiteral("picture-no-numeral"));
}

void TestPageDocuments::csvGuardsAndQuotes_data()
{
    // Spreadsheets take a field that starts with =, +, - or @ for a formula, so such a name gets
    // an apostrophe in front. Quoting comes after that, which puts the apostrophe inside the
    // quotes, and quotes within the field are doubled.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("firstField");

    QTest::newRow("plain") << "a.png"
                           << "a.png";
    QTest::newRow("comma and quote") << TrickyName << "\"ledger \"\"A\"\", <p&l>'s.png\"";
    QTest::newRow("formula =") << "=HYPERLINK(\"x\").png"
                               << "\"'=HYPERLINK(\"\"x\"\").png\"";
    QTest::newRow("formula +") << "+1+1.png"
                               << "'+1+1.png";
    QTest::newRow("formula -") << "-2+3.png"
                               << "'-2+3.png";
    QTest::newRow("formula @") << "@SUM(A1).png"
                               << "'@SUM(A1).png";
    QTest::newRow("tab") << "\tx.png"
                         << "'\tx.png";
    // A carriage return needs both: the apostrophe because it leads the field, and the quotes
    // because it would otherwise look like the end of a record. A tab, in the row before, needs
    // only the apostrophe.
    QTest::newRow("carriage return") << "\rx.png"
                                     << "\"'\rx.png\"";
    // Guarding this would turn a number into text. The minus alone in the next row is no number,
    // so it does get the apostrophe.
    QTest::newRow("a plain number stays") << "-40.22"
                                          << "-40.22";
    QTest::newRow("minus alone is guarded") << "-"
                                            << "'-";
    QTest::newRow("later = is no formula") << "a=b.png"
                                           << "a=b.png";
}

void TestPageDocuments::csvGuardsAndQuotes()
{
    QFETCH(QString, file);
    QFETCH(QString, firstField);
    PageResult page = ledgerPage();
    page.file = file.toStdString();
    std::string rows;
    recognition::AppendPageCsv(rows, page);
    // Two records, since each amount repeats the file and page. The first confidence is the
    // value's 0.5, not the digits' 0.8125. The second record has three empty fields, for value,
    // unit and place, and takes 0.9900 from its glyph and line.
    const QString expected =
        firstField + QStringLiteral(",1,40.22,元,十,4022,10,5,40,20,0.5000,true,true\r\n") +
        firstField + QStringLiteral(",1,,,,7,100,60,10,20,0.9900,true,false\r\n");
    QCOMPARE(text(rows), expected);
}

void TestPageDocuments::csvDocument()
{
    // Comes last in the list, after the failed picture, to show that a page without records leaves
    // no gap before the next one.
    PageResult tiff = surePage();
    tiff.page = 3;
    tiff.pageCount = 4;
    const PageResult pages[] = {ledgerPage(), failedPage(), tiff};
    const std::string csv = recognition::PageCsvDocument(pages);
    // The UTF-8 byte order mark opens the document. Its three bytes are cut off on the next line,
    // as the first column's name would otherwise not compare equal.
    QVERIFY(csv.starts_with("\xEF\xBB\xBF"));
    const QStringList records = text(csv.substr(3)).split(QStringLiteral("\r\n"));
    QCOMPARE(records.first(), QStringLiteral("file,page,value,unit,place,digits,x,y,width,height,"
                                             "confidence,doubtful,corrected"));
    // The picture not read gives no record; the TIFF's page is its own field, not in the name.
    QCOMPARE(records.size(), 5);
    // The header, two ledger records and this one make four; the fifth entry is the empty text
    // after the last line break, so the document ends with a complete record.
    QCOMPARE(records[3], QStringLiteral("sure.png,3,51,元,,51,20,20,20,20,0.9700,false,false"));
    QCOMPARE(records[4], QString());
    // PageCsvHeader carries the byte order mark too, because the comparison starts at the
    // document's first byte.
    QCOMPARE(recognition::PageCsvHeader(), csv.substr(0, recognition::PageCsvHeader().size()));
}

void TestPageDocuments::namesByteForByte_data()
{
    // The expected pieces are raw bytes with the quotes that belong to them. The CSV piece starts
    // with the line feed of the record before it and ends with the page number, so it can match
    // only a whole field at the start of a record.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("inJson");
    QTest::addColumn<QByteArray>("inCsv");
    QTest::addColumn<QByteArray>("inXml");

    // Only JSON doubles the backslash. In CSV and XML it is an ordinary character, and treating it
    // as a folder separator or an escape would change the name.
    QTest::newRow("backslash") << QByteArray("back\\slash.jpg")
                               << QByteArray("\"back\\\\slash.jpg\"")
                               << QByteArray("\nback\\slash.jpg,1,")
                               << QByteArray("\"back\\slash.jpg\"");
    QTest::newRow("quote") << QByteArray("say \"x\".jpg") << QByteArray("\"say \\\"x\\\".jpg\"")
                           << QByteArray("\n\"say \"\"x\"\".jpg\",1,")
                           << QByteArray("\"say &quot;x&quot;.jpg\"");
    QTest::newRow("CJK and blanks")
        << QByteArray("帳簿 一.jpg") << QByteArray("\"帳簿 一.jpg\"")
        << QByteArray("\n帳簿 一.jpg,1,") << QByteArray("\"帳簿 一.jpg\"");
    QTest::newRow("ampersand") << QByteArray("a&b.jpg") << QByteArray("\"a&b.jpg\"")
                               << QByteArray("\na&b.jpg,1,") << QByteArray("\"a&amp;b.jpg\"");
}

void TestPageDocuments::namesByteForByte()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, inJson);
    QFETCH(QByteArray, inCsv);
    QFETCH(QByteArray, inXml);
    PageResult page = ledgerPage();
    page.file = file.toStdString();
    const QByteArray json = QByteArray::fromStdString(written(page, Format::Json));
    // The bytes are checked before the parsed value, as a parser would accept other spellings of
    // the same name too. The match also fixes that no blank follows the colon.
    QVERIFY2(json.contains("\"file\":" + inJson), json.constData());
    QCOMPARE(parseJsonLine(json.toStdString()).value("file").toString(), QString::fromUtf8(file));
    const QByteArray csv = QByteArray::fromStdString(recognition::PageCsvDocument({&page, 1}));
    // Two matches, one for each amount on the page. The first finds its line feed at the end of
    // the header and the second at the end of the first record.
    QCOMPARE(csv.count(inCsv), 2);
    for (const Format format : {Format::Page2019, Format::Page2013}) {
        const std::string xml = written(page, format);
        QVERIFY(QByteArray::fromStdString(xml).contains("imageFilename=" + inXml));
        QCOMPARE(attributes(xml, "Page", "imageFilename"), QStringList{QString::fromUtf8(file)});
    }
    // Element text, unlike an attribute, need not escape a quote, so the bytes in the table do not
    // apply to ALTO and the name is compared as it is read back.
    for (const Format format : {Format::Alto4, Format::Alto3})
        QCOMPARE(texts(written(page, format), "fileName"), QStringList{QString::fromUtf8(file)});
}

void TestPageDocuments::xmlKeepsTrickyNames_data()
{
    // A parser turns a raw tab or line break in an attribute into a blank, so PAGE can keep them
    // only as character references. A control character such as U+0001 is not allowed in XML 1.0
    // even as a reference, which is why it becomes U+FFFD.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("inAttribute");
    QTest::addColumn<QString>("inText");

    QTest::newRow("markup characters") << TrickyName << TrickyName << TrickyName;
    // XML text reads a carriage return as a line feed; only an attribute keeps it.
    QTest::newRow("tab and line breaks kept") << "a\tb\nc\rd.png"
                                              << "a\tb\nc\rd.png"
                                              << "a\tb\nc\nd.png";
    QTest::newRow("control character replaced") << QStringLiteral("a\x01.png") << "a\uFFFD.png"
                                                << "a\uFFFD.png";
    QTest::newRow("CJK") << "帳簿 一.png"
                         << "帳簿 一.png"
                         << "帳簿 一.png";
}

void TestPageDocuments::xmlKeepsTrickyNames()
{
    QFETCH(QString, file);
    QFETCH(QString, inAttribute);
    QFETCH(QString, inText);
    PageResult page = ledgerPage();
    page.file = file.toStdString();
    // PAGE has the name in an attribute and ALTO in an element's text, so these two calls cover
    // both ways of escaping.
    QCOMPARE(attributes(PageXmlDocument(page), "Page", "imageFilename"), QStringList{inAttribute});
    QCOMPARE(texts(AltoDocument(page), "fileName"), QStringList{inText});
}

void TestPageDocuments::relativeImageNames_data()
{
    // The picture is named as seen from the folder of the document. From out/pages the way to
    // scans/a.png goes up two folders, hence "../../scans/a.png".
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("named");

    QTest::newRow("beside the document") << "scans/a.png"
                                         << "scans/a.xml"
                                         << "a.png";
    QTest::newRow("in another folder") << "scans/a.png"
                                       << "out/pages/a.xml"
                                       << "../../scans/a.png";
    QTest::newRow("absolute paths") << "/data/scans/a.png"
                                    << "/data/xml/a.xml"
                                    << "../scans/a.png";
    QTest::newRow("document in the working folder") << "scans/a.png"
                                                    << "a.xml"
                                                    << "scans/a.png";
    // With no output path there is no folder to start from, so the name stays exactly as given,
    // with its "./" and "..".
    QTest::newRow("standard output: as given") << "./scans/../a.png"
                                               << ""
                                               << "./scans/../a.png";
    // The dash stands for standard input and not for a file, so it must not become "../-".
    QTest::newRow("standard input") << "-"
                                    << "out/a.xml"
                                    << "-";
    QTest::newRow("a backslash is no folder") << "a\\b.png"
                                              << "a.xml"
                                              << "a\\b.png";
}

void TestPageDocuments::relativeImageNames()
{
    QFETCH(QString, file);
    QFETCH(QString, output);
    QFETCH(QString, named);
    PageResult page = ledgerPage();
    page.file = file.toStdString();
    DocumentOptions options;
    options.outputPath = output.toStdString();
    // Both PAGE versions, ALTO and hOCR get the same options, so they must agree on the name. JSON
    // is left out because it takes no output path.
    QCOMPARE(attributes(written(page, Format::Page2019, options), "Page", "imageFilename"),
             QStringList{named});
    QCOMPARE(attributes(written(page, Format::Page2013, options), "Page", "imageFilename"),
             QStringList{named});
    QCOMPARE(texts(written(page, Format::Alto4, options), "fileName"), QStringList{named});
    // The page's div comes first in the document, so the first title is the page's. ppageno counts
    // from 0, so page 1 of the picture gives 0.
    QCOMPARE(attributes(written(page, Format::Hocr, options), "div", "title").first(),
             QStringLiteral("image \"%1\"; bbox 0 0 300 200; ppageno 0").arg(named));
}

void TestPageDocuments::xmlContent()
{
    // One options object serves the whole test and is changed along the way, so the order of the
    // steps matters: pageXml is written before lastChange is set, and the later documents carry
    // that time.
    const PageResult page = ledgerPage();
    DocumentOptions options;
    options.created = Stamp;
    const std::string pageXml = PageXmlDocument(page, options);
    QCOMPARE(texts(pageXml, "Creator"), QStringList{"Quenzar 1.0"});
    QCOMPARE(texts(pageXml, "Created"), QStringList{Stamp});
    // With lastChange empty the time of creation is used for it. Once it is set, only LastChange
    // moves and Created stays.
    QCOMPARE(texts(pageXml, "LastChange"), QStringList{Stamp});
    options.lastChange = "2026-02-01T00:00:00Z";
    const std::string reviewed = PageXmlDocument(page, options);
    QCOMPARE(texts(reviewed, "Created"), QStringList{Stamp});
    QCOMPARE(texts(reviewed, "LastChange"), QStringList{"2026-02-01T00:00:00Z"});
    QCOMPARE(attributes(pageXml, "Page", "imageWidth"), QStringList{"300"});
    QCOMPARE(attributes(pageXml, "Page", "imageHeight"), QStringList{"200"});
    // The reading order points at the regions by their ids and counts from 0, while the ids count
    // from 1.
    QCOMPARE(attributes(pageXml, "RegionRefIndexed", "regionRef"), (QStringList{"a1", "a2"}));
    QCOMPARE(attributes(pageXml, "RegionRefIndexed", "index"), (QStringList{"0", "1"}));
    // The digit row, its value, the place row; then the second amount's digit row alone.
    QCOMPARE(attributes(pageXml, "TextLine", "id"),
             (QStringList{"a1_digits", "a1_place", "a2_digits"}));
    // TextEquivs without a dataType give empty strings in this list, so the test counts the one
    // that matters instead of comparing the whole list.
    QCOMPARE(attributes(pageXml, "TextEquiv", "dataType").count("xsd:decimal"), 1);
    QVERIFY(texts(pageXml, "Unicode").contains("40.22"));
    QVERIFY(texts(pageXml, "Unicode").contains("十元"));
    // The region holds the digit row and the place row.
    QCOMPARE(attributes(pageXml, "Coords", "points").first(),
             QStringLiteral("10,5 49,5 49,38 10,38"));
    // 2013 has one TextEquiv a line: the digits as its PlainText, the value as the region's.
    options.pageVersion = PageXmlVersion::V2013;
    const std::string page2013 = PageXmlDocument(page, options);
    QCOMPARE(texts(page2013, "PlainText"), (QStringList{"4022", "7"}));
    QCOMPARE(attributes(page2013, "TextEquiv", "dataType").count("xsd:decimal"), 0);
    // Exactly one, so the value is on the region and not repeated on the line.
    QCOMPARE(texts(page2013, "Unicode").count("40.22"), 1);
    // Looked for in the raw bytes, as the name must not appear anywhere in a 2013 document, on
    // whatever element.
    QVERIFY(!QByteArray::fromStdString(page2013).contains("readingDirection"));
    // A TIFF's page is named in its own attribute.
    PageResult tiff = page;
    tiff.page = 2;
    tiff.pageCount = 3;
    QCOMPARE(attributes(PageXmlDocument(tiff), "Page", "custom"),
             QStringList{"image {page:2;pages:3;}"});
    // The file name stays as it is, with no page suffix such as the plain text gives it.
    QCOMPARE(attributes(PageXmlDocument(tiff), "Page", "imageFilename"),
             QStringList{QString::fromUtf8(TrickyName)});

    // The page version set above has no bearing on ALTO. The ALTO version is still the default
    // one, which writes the Glyph elements checked below.
    const std::string alto = AltoDocument(page, options);
    // CS carries the corrected mark, which only the first amount has.
    QCOMPARE(attributes(alto, "TextBlock", "CS"), (QStringList{"true", "false"}));
    // The value is an alternative to the digit row's text, so the second amount, which has no
    // value, adds none.
    QCOMPARE(texts(alto, "ALTERNATIVE"), QStringList{"40.22"});
    QCOMPARE(attributes(alto, "String", "CONTENT"), (QStringList{"〤〇〢二", "十元", "〧"}));
    QCOMPARE(attributes(alto, "Glyph", "CONTENT").join(""), QStringLiteral("〤〇〢二〧"));
    // Counts from 1 like the page number itself, unlike ppageno in hOCR.
    QCOMPARE(attributes(AltoDocument(tiff), "Page", "PHYSICAL_IMG_NR"), QStringList{"2"});
    QCOMPARE(texts(alto, "softwareName"), QStringList{"Quenzar"});
    QCOMPARE(texts(alto, "softwareVersion"), QStringList{"1.0"});
}

void TestPageDocuments::confidences_data()
{
    // The PAGE rows leave the attribute empty because the test finds their values by walking the
    // tree; element and attribute are used for ALTO and hOCR.
    QTest::addColumn<Format>("format");
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QStringList>("expected");

    // The digits' own confidence (0.8125), not the value's (0.5) nor the place row's (0.75).
    QTest::newRow("PAGE 2019: digits, value, place row")
        << Format::Page2019 << "TextLine"
        << "" << QStringList{"0.8125", "0.5000", "0.7500", "0.9900"};
    QTest::newRow("PAGE 2013: digits, place row, value")
        << Format::Page2013 << "TextLine"
        << "" << QStringList{"0.8125", "0.7500", "0.5000", "0.9900"};
    QTest::newRow("ALTO 4.4 WC") << Format::Alto4 << "String"
                                 << "WC" << QStringList{"0.8125", "0.7500", "0.9900"};
    // In CC 0 means sure and larger numbers mean less so: the glyph with 0.5 gives 5 and those
    // with 0.99 give 0. The place row has no glyphs, so its entry is empty.
    QTest::newRow("ALTO 4.4 CC") << Format::Alto4 << "String"
                                 << "CC" << QStringList{"0 5 0 0", "", "0"};
    QTest::newRow("ALTO 3.1 WC") << Format::Alto3 << "String"
                                 << "WC" << QStringList{"0.8125", "0.7500", "0.9900"};
    // Whole per cent, so 0.8125 becomes 81. The place row's 75 is missing because hOCR gives that
    // row no word.
    QTest::newRow("hOCR x_wconf") << Format::Hocr << "span"
                                  << "title"
                                  << QStringList{"x_wconf 81", "x_wconf 50", "x_wconf 99"};
}

void TestPageDocuments::confidences()
{
    QFETCH(Format, format);
    QFETCH(QString, element);
    QFETCH(QString, attribute);
    QFETCH(QStringList, expected);
    const std::string xml = written(ledgerPage(), format);
    QStringList found;
    if (format == Format::Page2019 || format == Format::Page2013) {
        // The TextEquivs that are a line's or a region's own, in document order.
        const auto tree = parseTree(xml);
        QVERIFY(tree);
        tree->walk([&](const Node &node) {
            // Words and glyphs have TextEquivs too, so the parent decides. A TextEquiv has at
            // least the nameless root above it, so the parent is not null here.
            if (node.name == "TextEquiv" &&
                (node.parent->name == "TextLine" || node.parent->name == "TextRegion"))
                found << node.attribute("conf");
        });
    } else if (format == Format::Hocr) {
        for (const QString &title : attributes(xml, element, attribute)) {
            // Lines are spans as well but have no x_wconf in their title; they are passed over
            // instead of adding an empty entry.
            const QRegularExpressionMatch match = QRegularExpression("x_wconf \\d+").match(title);
            if (match.hasMatch())
                found << match.captured(0);
        }
    } else {
        found = attributes(xml, element, attribute);
    }
    QCOMPARE(found, expected);
}

void TestPageDocuments::doubtMarks_data()
{
    // altoTags has three entries for each amount: its block, its digit line and that line's
    // string, so two amounts make six. A sure amount leaves the PAGE mark out altogether; it does
    // not write it as false.
    QTest::addColumn<PageResult>("page");
    QTest::addColumn<QStringList>("pageCustom");
    QTest::addColumn<QStringList>("altoTags");
    QTest::addColumn<QString>("csvDoubt");

    QTest::newRow("doubtful: a low glyph, then no value")
        << ledgerPage()
        << QStringList{"readingOrder {index:0;} status {corrected:true;} doubtful {value:true;}",
                       "readingOrder {index:1;} status {corrected:false;} doubtful {value:true;}"}
        << QStringList{"doubtful", "doubtful", "doubtful", "doubtful", "doubtful", "doubtful"}
        << "true,true";
    QTest::newRow("sure") << surePage()
                          << QStringList{"readingOrder {index:0;} status {corrected:false;}"}
                          << QStringList{"", "", ""} << "false";
    PageResult line = surePage();
    // The glyphs stay at 0.99 and the value is known, so the doubt can come from this number
    // alone.
    line.reading.amounts[0].reading.lineConfidence = 0.5f;
    QTest::newRow("the digit row doubtful as a whole")
        << line
        << QStringList{"readingOrder {index:0;} status {corrected:false;} doubtful {value:true;}"}
        << QStringList{"doubtful", "doubtful", "doubtful"} << "true";
}

void TestPageDocuments::doubtMarks()
{
    QFETCH(PageResult, page);
    QFETCH(QStringList, pageCustom);
    QFETCH(QStringList, altoTags);
    QFETCH(QString, csvDoubt);
    for (const Format format : {Format::Page2019, Format::Page2013})
        QCOMPARE(attributes(written(page, format), "TextRegion", "custom"), pageCustom);
    for (const Format format : {Format::Alto4, Format::Alto3}) {
        const std::string alto = written(page, format);
        QStringList tags;
        const auto tree = parseTree(alto);
        QVERIFY(tree);
        tree->walk([&](const Node &node) {
            // The ids pick the digit row and its string, which leaves the place row out, as the
            // table has no entry for it.
            if (node.name == "TextBlock" ||
                (node.name == "TextLine" && node.attribute("ID").endsWith("_digits")) ||
                (node.name == "String" && node.attribute("ID").endsWith("_s")))
                tags << node.attribute("TAGREFS");
        });
        QCOMPARE(tags, altoTags);
        // Every reference names a tag of the document.
        QCOMPARE(attributes(alto, "OtherTag", "ID"),
                 altoTags.contains("doubtful") ? QStringList{"doubtful"} : QStringList{});
    }
    QStringList csvMarks;
    const QStringList records = text(recognition::PageCsvDocument({&page, 1})).split("\r\n");
    // The first record is the header and the last is the empty text after the final line break, so
    // both are dropped. Fields are counted from the end because the tricky file name has a comma
    // of its own.
    for (const QString &record : records.mid(1, records.size() - 2))
        csvMarks << record.section(',', -2, -2);
    QCOMPARE(csvMarks.join(','), csvDoubt);
}

void TestPageDocuments::reviewedDoubt_data()
{
    // The formats are given by name because CSV is among them and has no value in Format.
    QTest::addColumn<QString>("format");
    for (const char *format : {"json", "csv", "page2019", "page2013", "alto4", "alto3"})
        QTest::newRow(format) << QString::fromLatin1(format);
}

void TestPageDocuments::reviewedDoubt()
{
    // The first amount left as read (doubtful by its confidence), the second, which has no
    // value, confirmed by the person: the documents say what the review says.
    QFETCH(QString, format);
    // Only the reading goes in, without the page's corrected mark, so what counts as corrected
    // afterwards comes from the confirmation alone.
    recognition::review::Review review(ledgerPage().reading);
    QVERIFY(review.Confirm(1));
    const PageResult page = recognition::ReviewedPage(review, "page.png");
    // Confirming does not make up a value. The amount still has none, yet it is no longer
    // doubtful, so the person's word outweighs the missing value.
    QCOMPARE(page.reading.amounts[1].value, std::string());
    QCOMPARE(recognition::AmountDoubtful(page, 0), true);
    QCOMPARE(recognition::AmountDoubtful(page, 1), false);

    // CSV is not in the map, and at() would throw for it, so its branch has to come before those
    // that look a format up.
    const std::map<QString, Format> formats{{"json", Format::Json},
                                            {"page2019", Format::Page2019},
                                            {"page2013", Format::Page2013},
                                            {"alto4", Format::Alto4},
                                            {"alto3", Format::Alto3}};
    std::string bytes;
    QList<bool> doubtful;
    QList<bool> corrected;
    QStringList confidences;
    if (format == "csv") {
        bytes = recognition::PageCsvDocument({&page, 1});
        const QStringList records = text(bytes).split("\r\n");
        QCOMPARE(records.size(), 4);
        for (const QString &record : records.mid(1, 2)) {
            // Counted from the end: corrected is the last field, doubtful the one before and
            // confidence the third.
            confidences << record.section(',', -3, -3);
            doubtful << (record.section(',', -2, -2) == "true");
            corrected << (record.section(',', -1) == "true");
        }
    } else if (format == "json") {
        bytes = written(page, Format::Json);
        const QJsonArray amounts = parseJsonLine(bytes).value("amounts").toArray();
        QCOMPARE(amounts.size(), 2);
        for (const QJsonValue &amount : amounts) {
            // JSON gives the digits' confidence here, while the CSV column holds the value's. That
            // is why the two are compared with different numbers below, 0.8125 and 0.5000.
            confidences << QString::number(amount.toObject().value("digits_confidence").toDouble());
            doubtful << amount.toObject().value("doubtful").toBool();
            corrected << amount.toObject().value("corrected").toBool();
        }
    } else if (format.startsWith("page")) {
        bytes = written(page, formats.at(format));
        for (const QString &custom : attributes(bytes, "TextRegion", "custom")) {
            doubtful << custom.contains("doubtful {value:true;}");
            corrected << custom.contains("corrected:true");
        }
    } else {
        bytes = written(page, formats.at(format));
        for (const QString &tags : attributes(bytes, "TextBlock", "TAGREFS"))
            doubtful << (tags == "doubtful");
        for (const QString &status : attributes(bytes, "TextBlock", "CS"))
            corrected << (status == "true");
    }
    QCOMPARE(doubtful, (QList<bool>{true, false}));
    // The first amount was marked corrected on the ledger page and is not any more. The second
    // counts as corrected although confirming changed nothing in it.
    QCOMPARE(corrected, (QList<bool>{false, true}));
    // In both formats the confirmed amount ends at full confidence. The PAGE and ALTO branches
    // collect no confidences, so nothing is compared for them.
    if (format == "csv")
        QCOMPARE(confidences, (QStringList{"0.5000", "1.0000"}));
    if (format == "json")
        QCOMPARE(confidences, (QStringList{"0.8125", "1"}));
    // ReadPageDocuments takes PAGE XML, ALTO and JSON, so the CSV row ends here.
    if (format == "csv")
        return;
    // Read back, the confirmed amount is still the person's and still not doubtful.
    const std::vector<PageResult> read = recognition::ReadPageDocuments(bytes, "page.xml");
    QCOMPARE(read.size(), std::size_t(1));
    QCOMPARE(read[0].reading.amounts.size(), std::size_t(2));
    QCOMPARE(read[0].reviewed, (std::vector<bool>{false, true}));
    QCOMPARE(recognition::AmountDoubtful(read[0], 0), true);
    QCOMPARE(recognition::AmountDoubtful(read[0], 1), false);
}

void TestPageDocuments::boxesWithinTheirParents_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<PageResult>("page");
    QTest::addColumn<int>("boxes");

    const struct
    {
        const char *name;
        Format format;
        // The number of elements with a box. ALTO 3.1 has 9 where 4.4 has 14, as it is written
        // without the five glyphs. A writer that gains or loses an element with a box needs a new
        // number here.
        int ledger;
        // The same number as for the ledger page in each format: a box that sticks out has to be
        // cut or moved, and its element must not be dropped.
        int unruly;
    } formats[] = {
        // Page, 2 regions, 3 lines, 2 words, 5 glyphs.
        {"PAGE 2019", Format::Page2019, 13, 13},
        {"PAGE 2013", Format::Page2013, 13, 13},
        // PrintSpace, 2 blocks, 3 lines, 3 strings, 5 glyphs.
        {"ALTO 4.4", Format::Alto4, 14, 14},
        {"ALTO 3.1", Format::Alto3, 9, 9},
        // Page, 2 areas, 2 paragraphs, 2 lines, 3 words.
        {"hOCR", Format::Hocr, 10, 10},
    };
    for (const auto &each : formats) {
        QTest::addRow("%s, boxes inside", each.name) << each.format << ledgerPage() << each.ledger;
        QTest::addRow("%s, boxes sticking out", each.name)
            << each.format << unrulyPage() << each.unruly;
    }
}

void TestPageDocuments::boxesWithinTheirParents()
{
    QFETCH(Format, format);
    QFETCH(PageResult, page);
    QFETCH(int, boxes);
    // Compares each box with the nearest one above it in the tree, and gathers the failures so
    // that one run shows them all.
    const auto tree = parseTree(written(page, format));
    QVERIFY(tree);
    const QRect pageBox(0, 0, page.reading.width, page.reading.height);
    int checked = 0;
    QStringList outside;
    tree->walk([&](const Node &node) {
        const QRect box = boxOf(node, format);
        // Elements such as metadata or the reading order have no box and are not counted.
        if (box.isNull())
            return;
        ++checked;
        // A polygon with an inside: two pixels each way at least.
        if (box.width() < 2 || box.height() < 2)
            outside << node.name + QStringLiteral(" has no inside");
        QRect parent = pageBox;
        // Climbs past elements without a box until it finds one that has it. The outermost box
        // finds none and is compared with the page, whose rectangle comes from the reading and not
        // from the document.
        for (const Node *up = node.parent; up; up = up->parent) {
            if (const QRect above = boxOf(*up, format); !above.isNull()) {
                parent = above;
                break;
            }
        }
        if (!parent.contains(box))
            outside << QStringLiteral("%1 %2,%3 %4x%5 outside %6,%7 %8x%9")
                           .arg(node.name)
                           .arg(box.x())
                           .arg(box.y())
                           .arg(box.width())
                           .arg(box.height())
                           .arg(parent.x())
                           .arg(parent.y())
                           .arg(parent.width())
                           .arg(parent.height());
    });
    QCOMPARE(outside, QStringList());
    // Without the count a document with no boxes, or with unreadable ones, would pass, since
    // nothing would lie outside.
    QCOMPARE(checked, boxes);
}

void TestPageDocuments::baselines_data()
{
    // On the ledger page the rows end at 24, 38 and 79, and each foot is one row higher: 23, 37
    // and 78. PAGE and ALTO 4.4 give both ends of the line, ALTO 3.1 just the row.
    QTest::addColumn<Format>("format");
    QTest::addColumn<PageResult>("page");
    QTest::addColumn<QStringList>("expected");

    // The digit row's foot: its glyphs' bottom row (24), one pixel inside the row's box.
    QTest::newRow("PAGE 2019") << Format::Page2019 << ledgerPage()
                               << QStringList{"10,23 49,23", "10,37 29,37", "100,78 109,78"};
    QTest::newRow("PAGE 2013") << Format::Page2013 << ledgerPage()
                               << QStringList{"10,23 49,23", "10,37 29,37", "100,78 109,78"};
    QTest::newRow("ALTO 4.4") << Format::Alto4 << ledgerPage()
                              << QStringList{"10,23 49,23", "10,37 29,37", "100,78 109,78"};
    QTest::newRow("ALTO 3.1") << Format::Alto3 << ledgerPage() << QStringList{"23", "37", "78"};
    // Two numbers: the slope, and the offset from the bottom edge. The edge lies one past the
    // box's last row, so -2 lands one row above that last row.
    QTest::newRow("hOCR: against the box's bottom")
        << Format::Hocr << ledgerPage() << QStringList{"0 -2", "0 -2"};
    // Glyphs below their row and a row past the page: the foot stays inside the row and page;
    // a glyph away from its row is drawn on the row's edge nearest to it, its foot there.
    QTest::newRow("PAGE 2019, boxes sticking out")
        << Format::Page2019 << unrulyPage()
        << QStringList{"0,198 36,198", "250,198 299,198", "100,61 109,61"};
}

void TestPageDocuments::baselines()
{
    QFETCH(Format, format);
    QFETCH(PageResult, page);
    QFETCH(QStringList, expected);
    const auto tree = parseTree(written(page, format));
    QVERIFY(tree);
    QStringList found;
    QStringList outside;
    tree->walk([&](const Node &node) {
        // PAGE and ALTO call the element TextLine; hOCR marks it by its class.
        const bool line = node.name == "TextLine" || node.attribute("class") == "ocr_line";
        if (!line)
            return;
        const QRect box = boxOf(node, format);
        QString baseline;
        QList<QPoint> points;
        if (format == Format::Page2019 || format == Format::Page2013) {
            // A line without a Baseline adds an empty string, which makes the comparison with the
            // table fail.
            const Node *element = node.child("Baseline");
            baseline = element ? element->attribute("points") : QString();
            for (const QString &point : baseline.split(' ', Qt::SkipEmptyParts))
                points << QPoint(point.section(',', 0, 0).toInt(), point.section(',', 1).toInt());
        } else if (format == Format::Alto4) {
            baseline = node.attribute("BASELINE");
            for (const QString &point : baseline.split(' ', Qt::SkipEmptyParts))
                points << QPoint(point.section(',', 0, 0).toInt(), point.section(',', 1).toInt());
        } else if (format == Format::Alto3) {
            baseline = node.attribute("BASELINE");
            // ALTO 3.1 gives only the row, so the left edge of the box stands in for the column
            // and the check below is about the row alone.
            points << QPoint(box.x(), baseline.toInt());
        } else {
            const QRegularExpressionMatch match =
                QRegularExpression("baseline (-?[\\d.]+ -?\\d+)").match(node.attribute("title"));
            baseline = match.captured(1);
            // bottom() is the last pixel row and hOCR measures from the edge under it, hence the +
            // 1. Only the left end is checked, where the slope adds nothing.
            points << QPoint(box.x(), box.bottom() + 1 + baseline.section(' ', 1).toInt());
        }
        found << baseline;
        // Inside the line: on its columns, strictly between its top and bottom rows.
        for (const QPoint &point : points) {
            // The columns may lie on the box's edges, but the rows may not lie on its first or
            // last. The line is then reported by its id, which ALTO spells in capitals.
            if (point.x() < box.left() || point.x() > box.right() || point.y() <= box.top() ||
                point.y() >= box.bottom())
                outside << node.attribute(node.attributes.hasAttribute("id") ? "id" : "ID");
        }
    });
    QCOMPARE(found, expected);
    QCOMPARE(outside, QStringList());
}

void TestPageDocuments::hocrAsToolsCheckIt()
{
    // The second page of two, so that ppageno shows the count from 0: the page's title is expected
    // to end in 1.
    PageResult page = ledgerPage();
    page.page = 2;
    page.pageCount = 2;
    const std::string hocr = written(page, Format::Hocr);
    QVERIFY(hocr.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html PUBLIC "
                             "\"-//W3C//DTD XHTML 1.0 Transitional//EN\""));
    const auto tree = parseTree(hocr);
    QVERIFY(tree);
    QStringList metas;
    QStringList classes;
    QList<QRect> lines;
    QStringList words;
    tree->walk([&](const Node &node) {
        // A meta without a name, as one with http-equiv would be, is not part of the comparison.
        if (node.name == "meta" && node.attributes.hasAttribute("name"))
            metas << node.attribute("name") + '=' + node.attribute("content");
        const QString className = node.attribute("class");
        if (className.isEmpty())
            return;
        classes << className;
        if (className == "ocr_line") {
            lines << boxOf(node, Format::Hocr);
            // hocr-check's rule: every line inside a page.
            bool inPage = false;
            for (const Node *up = node.parent; up; up = up->parent)
                inPage = inPage || up->attribute("class") == "ocr_page";
            // Inside the visitor a failed QVERIFY leaves only the visitor. The test is marked as
            // failed and the walk goes on.
            QVERIFY(inPage);
        }
        // The title begins with the bbox; section() drops it and keeps the part after the first ";
        // ", such as "x_wconf 81".
        if (className == "ocrx_word")
            words << node.text + '|' + node.attribute("title").section("; ", 1);
    });
    QCOMPARE(metas, (QStringList{"ocr-system=Quenzar 1.0",
                                 "ocr-capabilities=ocr_page ocr_carea ocr_par ocr_line ocrx_word "
                                 "ocrp_wconf"}));
    // The first line has two words, the digits and the value. The second has one, because its
    // value is unknown.
    QCOMPARE(classes, (QStringList{"ocr_page", "ocr_carea", "ocr_par", "ocr_line", "ocrx_word",
                                   "ocrx_word", "ocr_carea", "ocr_par", "ocr_line", "ocrx_word"}));
    QCOMPARE(
        attributes(hocr, "div", "title").first(),
        QStringLiteral("image \"ledger \\\"A\\\", <p&l>'s.png\"; bbox 0 0 300 200; ppageno 1"));
    QCOMPARE(words, (QStringList{"〤〇〢二|x_wconf 81", "40.22|x_wconf 50", "〧|x_wconf 99"}));
    // hocr-check's rule: lines mostly apart (under a fifth of the larger one in common).
    QCOMPARE(lines.size(), 2);
    // Rectangles that do not meet give an empty one, so the product is 0. This asks for more than
    // the rule does, which would allow a small overlap.
    const QRect common = lines[0].intersected(lines[1]);
    QCOMPARE(common.width() * common.height(), 0);
    // Parsed as HTML, a div or span written as one empty tag would swallow what follows.
    PageResult empty = ledgerPage();
    // A page without amounts is the case in which an element could end up with no content at all
    // and be written as one empty tag.
    empty.reading.amounts.clear();
    for (const std::string &document : {hocr, written(empty, Format::Hocr)}) {
        const QString bytes = text(document);
        QCOMPARE(bytes.count(QRegularExpression("<(div|span|p|title)[^>]*/>")), 0);
        // The count is the same for a page with amounts and for one without, so none of the three
        // tags depends on the amounts.
        QCOMPARE(bytes.count("/>"), 3);
    }
}

void TestPageDocuments::documentsValidate_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<PageResult>("page");

    // A picture that was read but held nothing. Its document must still be valid with no region in
    // it.
    PageResult empty;
    empty.file = "blank.png";
    empty.reading.width = 10;
    empty.reading.height = 10;
    PageResult columns = ledgerPage();
    columns.reading.layout = PageLayout::Columns;
    columns.page = 3;
    columns.pageCount = 4;
    // Boxes at the edge and a confidence out of range must still give valid documents.
    PageResult odd = ledgerPage();
    // A byte that is not UTF-8 and a control character; neither may reach the XML as it is.
    odd.file = "bad \xFF utf-8 \x01.png";
    // An empty box outside the page, for which the writers still have to give coordinates that the
    // schema takes.
    odd.reading.amounts[0].box = {-3, -2, 0, 0};
    odd.reading.amounts[0].reading.glyphs[0].confidence = 1.5f;
    // NaN compares false with everything, so a range check by comparisons alone can let it
    // through. Printed as it is, it would not be a valid confidence.
    odd.reading.amounts[1].confidence = std::numeric_limits<float>::quiet_NaN();
    // The row "7" has one digit, so position 1 lies behind its last digit.
    odd.reading.amounts[1].reading.missingAt = 1;
    const struct
    {
        const char *name;
        PageResult page;
    } pages[] = {{"two amounts", ledgerPage()},        {"no amount", empty},
                 {"columns, third page", columns},     {"odd values", odd},
                 {"boxes sticking out", unrulyPage()}, {"sure", surePage()}};
    const struct
    {
        const char *name;
        Format format;
    } formats[] = {{"PAGE 2019", Format::Page2019},
                   {"PAGE 2013", Format::Page2013},
                   {"ALTO 4.4", Format::Alto4},
                   {"ALTO 3.1", Format::Alto3},
                   {"hOCR", Format::Hocr}};
    for (const auto &format : formats) {
        // Crosses each format with each page: five by six gives 30 rows.
        for (const auto &page : pages)
            QTest::addRow("%s, %s", format.name, page.name) << format.format << page.page;
    }
}

void TestPageDocuments::documentsValidate()
{
    QFETCH(Format, format);
    QFETCH(PageResult, page);
    // An outside program judges the documents. Where it is not installed the rows are skipped and
    // do not fail.
    const QString xmllint = QStandardPaths::findExecutable("xmllint");
    if (xmllint.isEmpty())
        QSKIP("xmllint is not installed (package libxml2-utils)");
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const std::string document = written(page, format);
    QFile file(directory.filePath("document.xml"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(document.data(), qint64(document.size()));
    // Closing writes out what is still buffered; xmllint would otherwise find the file cut short.
    file.close();
    // --nonet keeps xmllint from fetching anything over the network, so the result does not depend
    // on a connection.
    QStringList arguments{"--noout", "--nonet"};
    // Without a schema, as for hOCR, xmllint only checks that the document is well formed.
    if (const char *schema = schemaOf(format))
        arguments << "--schema" << QDir(QUENZAR_SCHEMAS).filePath(schema);
    arguments << file.fileName();
    QProcess check;
    check.start(xmllint, arguments);
    // False both when xmllint cannot be started and when it runs longer than a minute.
    QVERIFY(check.waitForFinished(60000));
    // The document is added to the message because the temporary folder is gone once the test
    // ends.
    QVERIFY2(check.exitCode() == 0, qPrintable(QString::fromUtf8(check.readAllStandardError()) +
                                               '\n' + QString::fromStdString(document)));
}

void TestPageDocuments::writersAgree_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<PageResult>("page");

    PageResult tricky = ledgerPage();
    // One name with a tab, both line breaks, markup, a control character, a byte that is not UTF-8
    // and a CJK character, so that each kind of escaping is compared between the two writers.
    tricky.file = "a\tb\nc\rd \"<&>' \x01 \xFF 帳.png";
    for (const Format format :
         {Format::Page2019, Format::Page2013, Format::Alto4, Format::Alto3, Format::Hocr}) {
        // The number is the format's position in the enumeration: 0 is PAGE 2019 and 4 is hOCR.
        QTest::addRow("%d, two amounts", int(format)) << format << ledgerPage();
        QTest::addRow("%d, tricky name", int(format)) << format << tricky;
        QTest::addRow("%d, empty", int(format)) << format << PageResult();
    }
}

// The web page writes its XML without pugixml: byte for byte what the desktop writes through it.
void TestPageDocuments::writersAgree()
{
    QFETCH(Format, format);
    QFETCH(PageResult, page);
    // The comparison needs two different writers. If the documents did not go through pugixml in
    // this build, it would compare one writer with itself.
    QVERIFY(recognition::xml::XmlThroughPugixml());
    DocumentOptions options;
    // written() would put the stamp in by itself, but the tree is built here directly and needs
    // the same time.
    options.created = Stamp;
    recognition::xml::Document tree;
    switch (format) {
    case Format::Page2013:
        // Sets the version and then shares the call below. written() sets the same version once
        // more, which changes nothing.
        options.pageVersion = PageXmlVersion::V2013;
        [[fallthrough]];
    case Format::Page2019:
        tree = recognition::PageXmlTree(page, options);
        break;
    case Format::Alto3:
        options.altoVersion = AltoVersion::V3;
        [[fallthrough]];
    case Format::Alto4:
        tree = recognition::AltoTree(page, options);
        break;
    default:
        tree = recognition::HocrTree(page, options);
        break;
    }
    const std::string desktop = written(page, format, options);
    // Two empty strings would be equal too, so this makes sure that there is something to compare.
    QVERIFY(desktop.size() > 200);
    QCOMPARE(text(recognition::xml::XmlBytesWritten(tree)), text(desktop));
}

void TestPageDocuments::roundTrip_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<PageResult>("page");

    PageResult tiff = ledgerPage();
    tiff.page = 2;
    tiff.pageCount = 3;
    // The backslash has to come back as part of the name and must not turn into a folder.
    tiff.file = "back\\slash.tif";
    PageResult missing = ledgerPage();
    // Both numbers have to survive the trip, since the second writing can only show what the
    // reader has kept.
    missing.reading.amounts[1].reading.missingAt = 1;
    missing.reading.amounts[1].reading.lineConfidence = 0.3f;
    const struct
    {
        const char *name;
        PageResult page;
    } pages[] = {{"two amounts", ledgerPage()},
                 {"sure", surePage()},
                 {"boxes sticking out", unrulyPage()},
                 {"page of a TIFF", tiff},
                 {"a digit may be missing", missing}};
    // hOCR is not here because ReadPageDocuments does not read it.
    for (const Format format :
         {Format::Json, Format::Page2019, Format::Page2013, Format::Alto4, Format::Alto3}) {
        for (const auto &page : pages)
            QTest::addRow("%d, %s", int(format), page.name) << format << page.page;
    }
}

// Written, read back and written again: the same bytes.
void TestPageDocuments::roundTrip()
{
    QFETCH(Format, format);
    QFETCH(PageResult, page);
    DocumentOptions options;
    // Given both to the writer and to the reader. The XML formats name "sure.png" as "../sure.png"
    // from the out folder, and the reader needs the same path to undo that.
    options.outputPath = "out/page.xml";
    const std::string first = written(page, format, options);
    const std::vector<PageResult> read = recognition::ReadPageDocuments(first, options.outputPath);
    QCOMPARE(read.size(), std::size_t(1));
    // Sizes come first, as the comparison of the bytes would say little about an amount that went
    // missing.
    QCOMPARE(read[0].reading.amounts.size(), page.reading.amounts.size());
    // Named relative to the document, the picture is found again from where the program runs.
    QCOMPARE(read[0].file, page.file);
    QCOMPARE(read[0].page, page.page);
    // Compares the two documents and not the boxes with the page's own. A box that sticks out is
    // cut in the first writing, and the cut box must then stay as it is. The creation time is the
    // stamp both times.
    QCOMPARE(text(written(read[0], format, options)), text(first));
}

void TestPageDocuments::readsAcrossFormats()
{
    // PAGE written beside its picture, read back and written as JSON: what the tools need.
    DocumentOptions options;
    // The document lies in the picture's folder, so it names the picture as "ledger.png", and the
    // reader has to put "scans/" back in front.
    options.outputPath = "scans/ledger.xml";
    PageResult page = ledgerPage();
    page.file = "scans/ledger.png";
    const std::vector<PageResult> read = recognition::ReadPageDocuments(
        written(page, Format::Page2019, options), "scans/ledger.xml");
    QCOMPARE(read.size(), std::size_t(1));
    const QJsonObject object = parseJsonLine(written(read[0], Format::Json));
    QCOMPARE(object.value("file").toString(), QStringLiteral("scans/ledger.png"));
    const QJsonArray amounts = object.value("amounts").toArray();
    QCOMPARE(amounts.size(), 2);
    const QJsonObject known = amounts[0].toObject();
    QCOMPARE(known.value("value").toString(), QStringLiteral("40.22"));
    QCOMPARE(known.value("digits").toString(), QStringLiteral("4022"));
    QCOMPARE(known.value("unit").toString(), QStringLiteral("元"));
    QCOMPARE(known.value("place").toString(), QStringLiteral("十"));
    // 0.5, 0.8125 and 0.75 must come back to their own fields, although PAGE keeps them on
    // TextEquivs that look alike.
    QCOMPARE(known.value("confidence").toDouble(), 0.5);
    QCOMPARE(known.value("digits_confidence").toDouble(), 0.8125);
    QCOMPARE(known.value("place_confidence").toDouble(), 0.75);
    QCOMPARE(known.value("corrected").toBool(), true);
    QCOMPARE(known.value("box").toObject().value("width").toInt(), 40);
    QCOMPARE(known.value("place_box").toObject().value("y").toInt(), 27);
    QCOMPARE(known.value("glyphs").toArray()[1].toObject().value("confidence").toDouble(), 0.5);
    QCOMPARE(amounts[1].toObject().value("digits").toString(), QStringLiteral("7"));
    QVERIFY(amounts[1].toObject().value("value").isNull());

    // ALTO, then CSV: the same records as the picture's own.
    const std::vector<PageResult> alto =
        recognition::ReadPageDocuments(written(surePage(), Format::Alto4), "-");
    QCOMPARE(alto.size(), std::size_t(1));
    const PageResult sure = surePage();
    // Compares the whole text, so the digits, box, confidence and both marks must all have come
    // through ALTO.
    QCOMPARE(recognition::PageCsvDocument(alto), recognition::PageCsvDocument({&sure, 1}));
}

void TestPageDocuments::jsonPictureFound_data()
{
    // "beside" says whether the test puts a file at the named place next to the document. JSON
    // keeps the name as it was given, so the reader decides by what it finds there.
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("named");
    QTest::addColumn<bool>("beside");
    QTest::addColumn<QString>("found");
    QTest::newRow("beside the document") << "out/page.json"
                                         << "ledger.png" << true << "out/ledger.png";
    QTest::newRow("a folder beside it") << "out/page.json"
                                        << "scans/ledger.png" << true << "out/scans/ledger.png";
    // With no such file next to the document, the name is left as it stands.
    QTest::newRow("as given, none beside") << "out/page.json"
                                           << "scans/ledger.png" << false << "scans/ledger.png";
    QTest::newRow("document in the working folder")
        << "page.json"
        << "scans/ledger.png" << true << "scans/ledger.png";
    // The file is there, but a document from standard input has no folder that could be put in
    // front of the name.
    QTest::newRow("standard input") << "-"
                                    << "scans/ledger.png" << true << "scans/ledger.png";
}

void TestPageDocuments::jsonPictureFound()
{
    QFETCH(QString, document);
    QFETCH(QString, named);
    QFETCH(bool, beside);
    QFETCH(QString, found);
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString previous = QDir::currentPath();
    // The relative paths of the table start from the working folder, so the test moves into a
    // fresh one, where no file can be found by chance.
    QVERIFY(QDir::setCurrent(directory.path()));
    // Runs on every way out, also when a QCOMPARE fails and returns early. It is declared after
    // the temporary folder, so it runs first and the program has left the folder before it is
    // removed.
    const auto back = qScopeGuard([&] { QDir::setCurrent(previous); });
    if (beside) {
        const QString picture = QFileInfo(document).path() + '/' + named;
        QVERIFY(QDir().mkpath(QFileInfo(picture).path()));
        QFile file(picture);
        // Opening for writing creates the file; it stays empty and is closed at the end of the
        // block.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    PageResult page = surePage();
    page.file = named.toStdString();
    const std::vector<PageResult> read =
        recognition::ReadPageDocuments(written(page, Format::Json), document.toStdString());
    QCOMPARE(read.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(read[0].file), found);
}

void TestPageDocuments::readsOtherToolsPage()
{
    // As Transkribus exports it: PAGE 2013, lines as amounts, polygons, the reading order
    // against the order of the regions.
    const std::string page = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<PcGts xmlns="http://schema.primaresearch.org/PAGE/gts/pagecontent/2013-07-15">
  <Metadata><Creator>Transkribus</Creator><Created>2025-01-01T00:00:00Z</Created>
    <LastChange>2025-01-01T00:00:00Z</LastChange></Metadata>
  <Page imageFilename="0001.jpg" imageWidth="750" imageHeight="1141">
    <ReadingOrder><OrderedGroup id="ro" caption="Regions reading order">
      <RegionRefIndexed index="0" regionRef="r2"/>
      <RegionRefIndexed index="1" regionRef="r1"/>
    </OrderedGroup></ReadingOrder>
    <TextRegion id="r1" custom="readingOrder {index:1;}">
      <Coords points="100,300 400,300 400,400 100,400"/>
      <TextLine id="r1l1" custom="readingOrder {index:0;}">
        <Coords points="110,310 300,305 305,350 112,355"/>
        <Baseline points="110,345 305,340"/>
        <TextEquiv><Unicode>〤〇〢二</Unicode></TextEquiv>
      </TextLine>
      <TextLine id="r1l2"><Coords points="110,360 200,360 200,390 110,390"/>
        <TextEquiv conf="0.9"><Unicode>357</Unicode></TextEquiv></TextLine>
    </TextRegion>
    <TextRegion id="r2"><Coords points="10,10 90,10 90,50 10,50"/>
      <TextLine id="r2l1"><Coords points="10,10 90,10 90,50 10,50"/>
        <TextEquiv><Unicode>〩</Unicode></TextEquiv></TextLine>
    </TextRegion>
  </Page>
</PcGts>
)";
    const std::vector<PageResult> read = recognition::ReadPageDocuments(page, "gt/0001.xml");
    QCOMPARE(read.size(), std::size_t(1));
    const PageResult &result = read[0];
    // The picture's name counts from the document's folder, so "0001.jpg" in gt/0001.xml is
    // gt/0001.jpg.
    QCOMPARE(result.file, std::string("gt/0001.jpg"));
    QCOMPARE(result.reading.width, 750);
    QCOMPARE(result.reading.height, 1141);
    QCOMPARE(result.reading.amounts.size(), std::size_t(3));
    // The region r2 comes first because the reading order gives it index 0, although it is second
    // in the document. Its 〩 reads as 9, and the two lines of r1 follow as an amount each.
    QCOMPARE(result.reading.amounts[0].reading.digits, std::string("9"));
    QCOMPARE(result.reading.amounts[1].reading.digits, std::string("4022"));
    // A row in ordinary digits is taken as well as one in Suzhou numerals.
    QCOMPARE(result.reading.amounts[2].reading.digits, std::string("357"));
    QCOMPARE(result.reading.amounts[2].digitsConfidence, 0.9f);
    const recognition::Box box = result.reading.amounts[1].box;
    // The polygon's x runs from 110 to 305 and its y from 305 to 355. With both ends counted this
    // is 196 by 51 pixels.
    QCOMPARE(QRect(box.x, box.y, box.width, box.height), QRect(110, 305, 196, 51));
    // The digits alone do not say where the point goes, so the value stays empty.
    QVERIFY(result.reading.amounts[1].value.empty());
}

void TestPageDocuments::readErrors_data()
{
    // The message is the beginning of the expected error. The text "no error" marks rows that must
    // be read without one and give a single page with no amounts.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");

    QTest::newRow("empty") << QByteArray(" \n") << "the document is empty";
    QTest::newRow("not XML") << QByteArray("<PcGts><Page>")
                             << "not a PAGE XML, ALTO or JSON document";
    QTest::newRow("other XML") << QByteArray("<html/>")
                               << "not a PAGE XML, ALTO or JSON document: its root is html";
    QTest::newRow("PAGE without a page")
        << QByteArray("<PcGts xmlns=\"http://schema.primaresearch.org/PAGE/gts/pagecontent/"
                      "2019-07-15\"><Metadata/></PcGts>")
        << "the PAGE XML document has no Page";
    QTest::newRow("a JSON line cut short")
        << QByteArray("{\"file\":\"a.png\",\"amounts\":[]}\n{\"file\":")
        << "line 2 is no JSON object";
    // Nested a million deep: read without running out of stack, and no page in it.
    QByteArray deep = "<PcGts xmlns=\"http://schema.primaresearch.org/PAGE/gts/pagecontent/"
                      "2019-07-15\"><Metadata/>";
    // A reader that called itself for each level would use up the stack here, so it has to walk
    // the tree in another way.
    deep += QByteArray("<a>").repeated(1000000) + QByteArray("</a>").repeated(1000000);
    deep += "</PcGts>";
    QTest::newRow("nested a million deep") << deep << "the PAGE XML document has no Page";
    // Unlike the row before, the depth is in regions, the elements that the reader does have to
    // follow. None of them has a line, so the page comes out without amounts.
    QByteArray deepPage = "<PcGts><Page imageFilename=\"a.png\" imageWidth=\"9\" "
                          "imageHeight=\"9\">";
    deepPage += QByteArray("<TextRegion>").repeated(1000000) +
                QByteArray("</TextRegion>").repeated(1000000) + "</Page></PcGts>";
    QTest::newRow("regions nested a million deep, none with a line") << deepPage << "no error";
    QTest::newRow("a JSON line nested a million deep")
        << "{\"amounts\":" + QByteArray("[").repeated(1000000) + QByteArray("]").repeated(1000000) +
               "}"
        << "no error";
    // The page number is a text here and not a number; the reader must report that and not take it
    // as 2.
    QTest::newRow("a JSON page with a field of the wrong type")
        << QByteArray("{\"file\":\"a.png\",\"page\":\"2\",\"amounts\":[]}")
        << "line 1 is no page as Quenzar writes it";
    QTest::newRow("a JSON object that is no page")
        << QByteArray("{\"digits\":\"12\"}") << "line 1: a JSON line is no page";
}

void TestPageDocuments::readErrors()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    try {
        const std::vector<PageResult> pages =
            recognition::ReadPageDocuments(bytes.toStdString(), "in.xml");
        // Reached only when nothing was thrown. A row that expects an error fails here and shows
        // the message that did not come.
        QCOMPARE(QStringLiteral("no error"), message);
        QCOMPARE(pages.size(), std::size_t(1));
        QCOMPARE(pages[0].reading.amounts.size(), std::size_t(0));
    } catch (const recognition::DocumentError &error) {
        // Only the beginning is compared, so the error may go on with details of its own. A "no
        // error" row that throws fails here and shows what was thrown.
        QVERIFY2(QString::fromUtf8(error.what()).startsWith(message), error.what());
    }
}

// Starts the tests with a QCoreApplication and no window system, so they run without a display.
// The include below brings in the moc code, which a Q_OBJECT class declared in a .cpp file needs.
QTEST_GUILESS_MAIN(TestPageDocuments)
#include "tst_pagedocuments.moc"
