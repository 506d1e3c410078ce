// SPDX-License-Identifier: MIT
#include "document/PageDocuments.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using quenzar::recognition::AltoDocument;
using quenzar::recognition::PageAmount;
using quenzar::recognition::PageLayout;
using quenzar::recognition::PageResult;
using quenzar::recognition::PageXmlDocument;
namespace recognition = quenzar::recognition;

namespace {

// A name with every character that XML, JSON and CSV must escape or quote.
constexpr char TrickyName[] = "ledger \"A\", <p&l>'s.png";

// A digit row read as @p digits, one glyph every 10 pixels from (x, y).
PageAmount amount(std::string digits, int x, int y)
{
    PageAmount amount;
    for (std::size_t i = 0; i < digits.size(); ++i)
        amount.reading.glyphs.push_back(
            {digits[i] - '0', i == 1 ? 0.5f : 0.99f, {x + int(i) * 10, y, 9, 20}});
    amount.reading.digits = std::move(digits);
    amount.reading.lineConfidence = 0.99f;
    amount.box = {x, y, int(amount.reading.digits.size()) * 10, 20};
    amount.confidence = amount.reading.confidence();
    return amount;
}

// A page of two amounts: 40.22 元 with its place row, then 7 whose place row is unread.
PageResult ledgerPage()
{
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
    known.placeConfidence = 0.75f;
    known.confidence = 0.5f;
    page.reading.amounts.push_back(known);
    page.reading.amounts.push_back(amount("7", 100, 60));
    page.corrected = {true};
    return page;
}

PageResult failedPage()
{
    PageResult page;
    page.file = TrickyName;
    page.error = "no numeral found in the picture";
    page.errorCode = "picture-no-numeral";
    return page;
}

recognition::XmlDocumentOptions stamped(std::string created, std::string lastChange = {})
{
    recognition::XmlDocumentOptions options;
    options.created = std::move(created);
    options.lastChange = std::move(lastChange);
    return options;
}

QString text(const std::string &bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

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
    QStringList values;
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == element)
            values << reader.attributes().value(attribute).toString();
    }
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
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == element)
            values << reader.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    if (reader.hasError())
        values << QStringLiteral("<error: %1>").arg(reader.errorString());
    return values;
}

} // namespace

Q_DECLARE_METATYPE(PageResult)

class TestPageDocuments : public QObject
{
    Q_OBJECT

private slots:
    void textLines_data();
    void textLines();
    void jsonObject();
    void jsonOfAFailedPicture();
    void csvGuardsAndQuotes_data();
    void csvGuardsAndQuotes();
    void csvDocument();
    void xmlKeepsTrickyNames_data();
    void xmlKeepsTrickyNames();
    void xmlContent();
    void documentsValidate_data();
    void documentsValidate();
};

void TestPageDocuments::textLines_data()
{
    QTest::addColumn<PageResult>("page");
    QTest::addColumn<QString>("expected");

    QTest::newRow("value known, then unknown")
        << ledgerPage()
        << QStringLiteral("40.22 元\t4022\t10,5,40,20\t%1\n\t7\t100,60,10,20\t%1\n")
               .arg(QString::fromUtf8(TrickyName));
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
    QVERIFY(line.ends_with('\n'));
    QCOMPARE(line.find('\n'), line.size() - 1);
    const QJsonObject object = parseJsonLine(line);
    QCOMPARE(object.value("file").toString(), QString::fromUtf8(TrickyName));
    QCOMPARE(object.value("page").toInt(), 1);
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
    QCOMPARE(known.value("place_confidence").toDouble(), 0.75);
    QCOMPARE(known.value("corrected").toBool(), true);
    QCOMPARE(known.value("box").toObject().value("width").toInt(), 40);
    QCOMPARE(known.value("place_box").toObject().value("y").toInt(), 27);
    const QJsonArray glyphs = known.value("glyphs").toArray();
    QCOMPARE(glyphs.size(), 4);
    QCOMPARE(glyphs[3].toObject().value("glyph").toString(), QStringLiteral("二"));
    QCOMPARE(glyphs[1].toObject().value("low").toBool(), true);
    QCOMPARE(glyphs[2].toObject().value("box").toObject().value("x").toInt(), 30);

    const QJsonObject unknown = amounts[1].toObject();
    QVERIFY(unknown.value("value").isNull());
    QCOMPARE(unknown.value("suzhou").toString(), QStringLiteral("〧"));
    QVERIFY(unknown.value("place_box").isNull());
    QCOMPARE(unknown.value("corrected").toBool(), false);
}

void TestPageDocuments::jsonOfAFailedPicture()
{
    std::string line;
    recognition::AppendPageJson(line, failedPage());
    const QJsonObject object = parseJsonLine(line);
    QCOMPARE(object.value("amounts").toArray().size(), 0);
    QCOMPARE(object.value("error").toString(), QStringLiteral("no numeral found in the picture"));
    QCOMPARE(object.value("code").toString(), QStringLiteral("picture-no-numeral"));
}

void TestPageDocuments::csvGuardsAndQuotes_data()
{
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
    QTest::newRow("carriage return") << "\rx.png"
                                     << "\"'\rx.png\"";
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
    const QString expected = firstField +
                             QStringLiteral(",40.22,元,十,4022,10,5,40,20,0.5000\r\n") +
                             firstField + QStringLiteral(",,,,7,100,60,10,20,0.9900\r\n");
    QCOMPARE(text(rows), expected);
}

void TestPageDocuments::csvDocument()
{
    const PageResult pages[] = {ledgerPage(), failedPage()};
    const std::string plain = recognition::PageCsvDocument(pages);
    const std::string marked = recognition::PageCsvDocument(pages, true);
    const QString header =
        QStringLiteral("file,value,unit,place,digits,x,y,width,height,confidence\r\n");
    QVERIFY(text(plain).startsWith(header));
    // The picture not read gives no row.
    QCOMPARE(text(plain).count(QStringLiteral("\r\n")), 3);
    QCOMPARE(marked, "\xEF\xBB\xBF" + plain);
}

void TestPageDocuments::xmlKeepsTrickyNames_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("read");

    QTest::newRow("markup characters") << TrickyName << TrickyName;
    QTest::newRow("tab and line breaks kept") << "a\tb\nc\rd.png"
                                              << "a\tb\nc\rd.png";
    QTest::newRow("control character replaced") << QStringLiteral("a\x01.png") << "a\uFFFD.png";
    QTest::newRow("CJK") << "帳簿 一.png"
                         << "帳簿 一.png";
}

void TestPageDocuments::xmlKeepsTrickyNames()
{
    QFETCH(QString, file);
    QFETCH(QString, read);
    PageResult page = ledgerPage();
    page.file = file.toStdString();
    QCOMPARE(attributes(PageXmlDocument(page), "Page", "imageFilename"), QStringList{read});
    QCOMPARE(texts(AltoDocument(page), "fileName"), QStringList{read});
}

void TestPageDocuments::xmlContent()
{
    const PageResult page = ledgerPage();
    const std::string pageXml = PageXmlDocument(page, stamped("2026-01-02T03:04:05Z"));
    QCOMPARE(texts(pageXml, "Created"), QStringList{"2026-01-02T03:04:05Z"});
    QCOMPARE(texts(pageXml, "LastChange"), QStringList{"2026-01-02T03:04:05Z"});
    const std::string reviewed =
        PageXmlDocument(page, stamped("2026-01-02T03:04:05Z", "2026-02-01T00:00:00Z"));
    QCOMPARE(texts(reviewed, "Created"), QStringList{"2026-01-02T03:04:05Z"});
    QCOMPARE(texts(reviewed, "LastChange"), QStringList{"2026-02-01T00:00:00Z"});
    QCOMPARE(attributes(pageXml, "RegionRefIndexed", "regionRef"), (QStringList{"a1", "a2"}));
    QCOMPARE(attributes(pageXml, "TextRegion", "custom"),
             (QStringList{"status {corrected:true;}", "status {corrected:false;}"}));
    // The digit row, its value, the place row; then the second amount's digit row alone.
    QCOMPARE(attributes(pageXml, "TextLine", "id"),
             (QStringList{"a1_digits", "a1_place", "a2_digits"}));
    QCOMPARE(attributes(pageXml, "TextEquiv", "dataType").count("xsd:decimal"), 1);
    QVERIFY(texts(pageXml, "Unicode").contains("40.22"));
    QVERIFY(texts(pageXml, "Unicode").contains("十元"));
    // The region holds the digit row and the place row.
    QCOMPARE(attributes(pageXml, "Coords", "points").first(),
             QStringLiteral("10,5 49,5 49,38 10,38"));

    const std::string alto = AltoDocument(page, stamped("2026-01-02T03:04:05Z"));
    QCOMPARE(attributes(alto, "TextBlock", "CS"), (QStringList{"true", "false"}));
    QCOMPARE(texts(alto, "ALTERNATIVE"), QStringList{"40.22"});
    QCOMPARE(attributes(alto, "String", "CONTENT"), (QStringList{"〤〇〢二", "十元", "〧"}));
    QCOMPARE(attributes(alto, "Glyph", "CONTENT").join(""), QStringLiteral("〤〇〢二〧"));
    QCOMPARE(attributes(alto, "Page", "PHYSICAL_IMG_NR"), QStringList{"1"});
}

void TestPageDocuments::documentsValidate_data()
{
    QTest::addColumn<PageResult>("page");

    QTest::newRow("two amounts") << ledgerPage();
    PageResult empty;
    empty.file = "blank.png";
    empty.reading.width = 10;
    empty.reading.height = 10;
    QTest::newRow("no amount") << empty;
    PageResult columns = ledgerPage();
    columns.reading.layout = PageLayout::Columns;
    columns.page = 3;
    columns.pageCount = 4;
    QTest::newRow("columns, third page") << columns;
    // Boxes at the edge and a confidence out of range must still give valid documents.
    PageResult odd = ledgerPage();
    odd.file = "bad \xFF utf-8 \x01.png";
    odd.reading.amounts[0].box = {-3, -2, 0, 0};
    odd.reading.amounts[0].reading.glyphs[0].confidence = 1.5f;
    odd.reading.amounts[1].confidence = std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("odd values") << odd;
}

void TestPageDocuments::documentsValidate()
{
    QFETCH(PageResult, page);
    const QString xmllint = QStandardPaths::findExecutable("xmllint");
    if (xmllint.isEmpty())
        QSKIP("xmllint is not installed (package libxml2-utils)");
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const struct
    {
        const char *schema;
        std::string document;
    } documents[] = {
        {"pagecontent-2019-07-15.xsd", PageXmlDocument(page)},
        {"alto-4-4.xsd", AltoDocument(page)},
    };
    for (const auto &[schema, document] : documents) {
        QFile file(directory.filePath("document.xml"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(document.data(), qint64(document.size()));
        file.close();
        QProcess check;
        check.start(xmllint, {"--noout", "--nonet", "--schema",
                              QDir(QUENZAR_SCHEMAS).filePath(schema), file.fileName()});
        QVERIFY(check.waitForFinished(60000));
        QVERIFY2(check.exitCode() == 0, qPrintable(QString::fromUtf8(check.readAllStandardError()) +
                                                   '\n' + QString::fromStdString(document)));
    }
}

QTEST_GUILESS_MAIN(TestPageDocuments)
#include "tst_pagedocuments.moc"
