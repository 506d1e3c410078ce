// SPDX-License-Identifier: MIT
#include "WindowFixture.h"

#include "MemoWrap.h"
#include "PageView.h"
#include "PictureReading.h"
#include "SaveDialog.h"
#include "model/PageReader.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <memory>
#include <mutex>

using quenzar::recognition::PixelView;
using quenzar::recognition::Reading;

namespace {

// A white picture of @p width × 20 in @p format, as the bytes of a file of @p kind.
QByteArray encoded(const char *kind, int width, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, 20, format);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A format Qt cannot write, such as WebP or TIFF without their plugins, gives only a warning
    // here; the row using the bytes then fails on its own checks.
    if (!image.save(&buffer, kind))
        qWarning("cannot write %s", kind);
    return bytes;
}

QByteArray hostileFile(const QString &name)
{
    // A file that does not open gives a warning and empty bytes, so a caller that depends on the
    // contents has to check for that.
    QFile file(QStringLiteral(QUENZAR_HOSTILE_PICTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qWarning("cannot read %s", qPrintable(file.fileName()));
    return file.readAll();
}

// The readings the line model stands in for: by the width of the pixels handed.
Reading readingOfWidth(int width)
{
    // The width tells the tests which picture was read: 40 gives 1807097, shown in the box as
    // 〡〨〇〧〇〩〧, and any other width gives 1123, shown as 〡〡〢〣. The confidences are high and there
    // is one glyph for each digit.
    Reading reading;
    reading.digits = width == 40 ? "1807097" : "1123";
    reading.lineConfidence = 0.99f;
    for (std::size_t i = 0; i < reading.digits.size(); ++i)
        reading.glyphs.push_back({reading.digits[i] - '0', 0.99f, {int(i) * 5, 0, 5, 20}});
    return reading;
}

} // namespace

// Input no user should type, but some will paste: every command must answer it as it answers
// any other text, without crashing or hanging the window.
class TestHostileInput : public QObject, WindowFixture
{
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup()
    {
        // The runner a test sets refers to that test's locals. It is dropped here because
        // cleanup() runs even when a check has failed and the test returned early.
        SaveDialog::SetRunner({});
        QGuiApplication::clipboard()->clear();
        tearDown();
    }

    void strangeTextInTheNumberBoxes_data();
    void strangeTextInTheNumberBoxes();
    void strangeTextInTheReverseBox_data();
    void strangeTextInTheReverseBox();
    void millionCharacterLineIsExported();
    void longLinesWrapWithinTheMemo_data();
    void longLinesWrapWithinTheMemo();
    void pictureDataIsReadAsAFile_data();
    void pictureDataIsReadAsAFile();
    void aJpegBombPastedAsDataLeavesTheWindowAnswering();
    void aFileAddressOnTheClipboardReadsTheFile_data();
    void aFileAddressOnTheClipboardReadsTheFile();
    void aPageReadingStops_data();
    void aPageReadingStops();

private:
    QLineEdit *pictureBox() const { return control<QLineEdit>("QuenzarToNumber_Eit"); }
    void readLinesByWidth();
    void paste(QMimeData *data);
    void drop(QMimeData *data);
    bool readingEnds(QSignalSpy &read);

    struct Handed
    {
        int width;
        int height;
        int channels;
    };
    // Guards m_handed, which the line reader fills from the reading's worker thread.
    std::mutex m_handedLock;
    // One entry for each picture that reached the line reader; it stays empty when a picture is
    // refused before that.
    QList<Handed> m_handed;
};

void TestHostileInput::readLinesByWidth()
{
    // A test may call this more than once, so entries from the window before are dropped.
    m_handed.clear();
    // Called in the reading's worker thread, of a window of its own.
    Readers readers;
    readers.line = [this](const PixelView &pixels) {
        const std::lock_guard lock(m_handedLock);
        m_handed.append({pixels.width, pixels.height, pixels.channels});
        return readingOfWidth(pixels.width);
    };
    makeWindow(std::move(readers));
    // A known text to start from: a refused picture must leave it as it is, a picture read must
    // replace it, and pasted text is added to it.
    pictureBox()->setText(QStringLiteral("〡二〣"));
}

void TestHostileInput::paste(QMimeData *data)
{
    // The clipboard takes ownership of the data, so the caller must not delete it.
    QGuiApplication::clipboard()->setMimeData(data);
    pictureBox()->setFocus();
    // The paste goes through the key, so the box's own handling of Ctrl+V is what gets tested.
    QTest::keyClick(pictureBox(), Qt::Key_V, Qt::ControlModifier);
}

// The data stays the caller's, unlike in paste(), and must outlive the reading it starts. A failed
// check in here returns only from this helper; the calling test goes on, already marked as failed.
void TestHostileInput::drop(QMimeData *data)
{
    const QPoint where = pictureBox()->rect().center();
    // A drop is preceded by a drag that enters, and the box must accept that first for the drop to
    // be one a user could make.
    QDragEnterEvent enter(where, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pictureBox(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent dropped(QPointF(where), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pictureBox(), &dropped);
    QVERIFY(dropped.isAccepted());
    // The reading starts once the drop has ended.
    QVERIFY(!window->pictureReading().busy());
}

bool TestHostileInput::readingEnds(QSignalSpy &read)
{
    // wait() sees only new signals, so one that has already come is looked for first. For the same
    // reason a spy used for a second reading must be cleared before it, or this returns true at
    // once.
    return !read.isEmpty() || read.wait(20000);
}

void TestHostileInput::strangeTextInTheNumberBoxes_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("a million digits") << QString(1'000'000, u'7');
    QTest::newRow("100000 letters") << QString(100'000, u'x');
    QTest::newRow("fullwidth digits") << QStringLiteral("１２３");
    QTest::newRow("Arabic-Indic digits") << QStringLiteral("١٢٣");
    // Joined from parts: within one literal, \0 followed by 3 would be read as the single octal
    // escape \03.
    QTest::newRow("NUL inside") << QStringLiteral("12") + QChar(0) + QStringLiteral("3");
    // The literal is split before the 5 because a hex escape takes every hex digit after it: \x7f5
    // would be one character.
    QTest::newRow("control characters") << QStringLiteral("\x01\x7f"
                                                          "5");
    QTest::newRow("lone high surrogate") << QStringLiteral("4") + QChar(0xD800);
    QTest::newRow("lone low surrogate") << QString(QChar(0xDC00)) + QStringLiteral("4");
}

void TestHostileInput::strangeTextInTheNumberBoxes()
{
    QFETCH(QString, text);
    const struct
    {
        const char *box;
        const char *button;
    } commands[] = {
        {"NumberToQuenzar_Eit", "Make1_Btn"}, {"From_Eit", "Make_Btn"}, {"To_Eit", "Make_Btn"}};
    for (const auto &command : commands) {
        errors.clear();
        // Both range boxes are made valid again on each turn, since the turn before left the
        // strange text in one of them. Then only the box under test can cause the error, and
        // exactly one is expected.
        control<QLineEdit>("From_Eit")->setText("1");
        control<QLineEdit>("To_Eit")->setText("3");
        control<QLineEdit>(command.box)->setText(text);
        control<QPushButton>(command.button)->click();
        QCOMPARE(errors.size(), 1);
        // The message holds the box's text as narrow text: a lone surrogate shows as "?".
        const QString boxText = QString::fromUtf8(control<QLineEdit>(command.box)->text().toUtf8());
        QCOMPARE(errors[0].text, "'" + boxText + "' is not a valid integer value.");
        // A refused number leaves no partial result: neither the single answer nor the list gets
        // any text.
        QVERIFY(control<QLineEdit>("NumberToQuenzar1_Eit")->text().isEmpty());
        QVERIFY(control<QPlainTextEdit>("View_Meo")->document()->isEmpty());
    }
}

void TestHostileInput::strangeTextInTheReverseBox_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digits");

    // All million digits are expected back, so neither box may cut its text; a QLineEdit left at
    // its default holds 32767 characters.
    QTest::newRow("a million glyphs") << QString(1'000'000, u'〥') << QString(1'000'000, u'5');
    QTest::newRow("NUL between glyphs")
        << QString(QChar(0x3021)) + QChar(0) + QChar(0x3022) << "12";
    // The glyph between the two surrogates keeps them from forming a valid pair. U+3023 is 〣,
    // hence the 3.
    QTest::newRow("lone surrogates")
        << QString(QChar(0xD800)) + QChar(0x3023) + QChar(0xDFFF) << "3";
    QTest::newRow("control characters only") << QStringLiteral("\x01\x02\x1b") << "";
}

void TestHostileInput::strangeTextInTheReverseBox()
{
    QFETCH(QString, text);
    QFETCH(QString, digits);
    control<QLineEdit>("QuenzarToNumber_Eit")->setText(text);
    control<QPushButton>("Make3_Btn")->click();
    // Unlike the number boxes, this one drops characters that are no glyphs without an error, even
    // when nothing is left.
    QVERIFY(errors.isEmpty());
    QCOMPARE(control<QLineEdit>("QuenzarToNumber1_Eit")->text(), digits);
}

void TestHostileInput::millionCharacterLineIsExported()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("long.txt");
    control<QPlainTextEdit>("View_Meo")
        ->setPlainText(QStringLiteral("12 : 〡二") + QString(1'000'000, u'〥') + u'\n' +
                       QString(1'000'000, QChar(0)));
    // Answers with the path in place of the dialog, so the click below saves without waiting for a
    // person.
    SaveDialog::SetRunner([&](const SaveDialog &) { return std::optional<QString>(path); });
    control<QPushButton>("Save_Btn")->click();
    QVERIFY(errors.isEmpty());
    // The bytes expected below are UTF-16 little-endian: FFFE is the byte order mark, 2130 is 〡,
    // 8C4E is 二 and eight times 2530 is 〥, ten code units in all. Each line ends in 0D00 0A00, the
    // empty one too.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The first ten code units after the colon's blank, then the NUL line trimmed to nothing.
    QCOMPARE(file.readAll().toHex(' '), QByteArray::fromHex("FFFE"
                                                            "21308C4E"
                                                            "2530253025302530"
                                                            "2530253025302530"
                                                            "0D000A00"
                                                            "0D000A00")
                                            .toHex(' '));
}

void TestHostileInput::longLinesWrapWithinTheMemo_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("atBlanks"); // every line but the last ends in a blank

    QTest::newRow("300 letters") << QString(300, u'x') << false;
    // Each repeat is 12 characters and ends in a blank, so the 360 characters offer a blank to
    // break at in every row. The rows of letters have none and must break inside a word.
    QTest::newRow("words") << QStringLiteral("1234 : 〡二〣〤 ").repeated(30) << true;
    QTest::newRow("a word among words") << "a b " + QString(300, u'y') + " c d" << false;
    QTest::newRow("past the long-line limit") << QString(MemoWrap::LongLine + 1, u'z') << false;
}

void TestHostileInput::longLinesWrapWithinTheMemo()
{
    QFETCH(QString, line);
    QFETCH(bool, atBlanks);
    auto *memo = control<QPlainTextEdit>("View_Meo");
    // The long line is tried alone and with a short line after it; in both texts it is the first
    // block.
    for (const QString &text : {line, line + u'\n' + QStringLiteral("1 : 〡")}) {
        memo->setPlainText(text);
        const QTextBlock block = memo->document()->firstBlock();
        // The layout of a block is made when it is needed; asking for its rectangle makes sure the
        // lines counted below exist.
        memo->document()->documentLayout()->blockBoundingRect(block);
        const QTextLayout *layout = block.layout();
        QVERIFY(layout->lineCount() > 1);
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine row = layout->lineAt(i);
            QVERIFY2(row.naturalTextWidth() <= memo->viewport()->width(),
                     qPrintable(QString::number(i)));
            // The text start counts from the beginning of the block, which is also the beginning
            // of line, so this index is the last character of the row.
            if (atBlanks && i + 1 < layout->lineCount())
                QCOMPARE(line.at(row.textStart() + row.textLength() - 1), u' ');
        }
    }
    // Once the long line is gone, the memo wraps at word boundaries again.
    memo->setPlainText(QStringLiteral("a b"));
    QCOMPARE(memo->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void TestHostileInput::pictureDataIsReadAsAFile_data()
{
    // The two lists run in parallel: bytes[i] is the data offered under types[i].
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<QList<QByteArray>>("bytes");
    QTest::addColumn<int>("channels"); // of the pixels read, 0 for a refusal
    QTest::addColumn<QString>("message");

    const QString notRead =
        QStringLiteral("貼上的圖片：不是可讀取的圖片：只讀取 PNG、JPEG、WebP 與 TIFF 檔案。");
    // Decoded by the reader of files: RGB stays three channels (Qt's pixels would be four).
    QTest::newRow("PNG") << QStringList{"image/png"} << QList<QByteArray>{encoded("PNG", 40)} << 3
                         << QString();
    QTest::newRow("JPEG") << QStringList{"image/jpeg"} << QList<QByteArray>{encoded("JPEG", 40)}
                          << 3 << QString();
    QTest::newRow("WebP") << QStringList{"image/webp"} << QList<QByteArray>{encoded("WEBP", 40)}
                          << 3 << QString();
    QTest::newRow("TIFF") << QStringList{"image/tiff"} << QList<QByteArray>{encoded("TIFF", 40)}
                          << 3 << QString();
    QTest::newRow("BMP") << QStringList{"image/bmp"} << QList<QByteArray>{encoded("BMP", 40)} << 0
                         << notRead;
    // The size is given because the bytes contain NULs, at which a length taken from the text
    // would stop.
    QTest::newRow("GIF") << QStringList{"image/gif"}
                         << QList<QByteArray>{QByteArray("GIF89a\x01\0\x01\0\0\0\0;", 14)} << 0
                         << notRead;
    // A program offering several types: the one every front end reads is taken.
    QTest::newRow("BMP and a gray PNG")
        << QStringList{"image/bmp", "image/png"}
        << QList<QByteArray>{encoded("BMP", 30), encoded("PNG", 40, QImage::Format_Grayscale8)} << 1
        << QString();
    QTest::newRow("a header of 40 MP and no pixels")
        << QStringList{"image/png"} << QList<QByteArray>{hostileFile("header-only.png")} << 0
        << QStringLiteral("貼上的圖片：PNG 圖片已損壞或不完整：「Not enough image data」。");
    // The type is offered but its data is empty, which has a message of its own rather than the
    // one for an unknown format.
    QTest::newRow("no bytes") << QStringList{"image/png"} << QList<QByteArray>{QByteArray()} << 0
                              << QStringLiteral("貼上的圖片：檔案是空的。");
}

void TestHostileInput::pictureDataIsReadAsAFile()
{
    QFETCH(QStringList, types);
    QFETCH(QList<QByteArray>, bytes);
    QFETCH(int, channels);
    QFETCH(QString, message);
    for (const bool dropped : {false, true}) {
        // Each way of handing over starts with a new window, the known text in the box and nothing
        // handed to the reader. The errors belong to the fixture, not the window, so they are
        // cleared separately.
        readLinesByWidth();
        errors.clear();
        auto *data = new QMimeData;
        for (qsizetype i = 0; i < types.size(); ++i)
            data->setData(types[i], bytes[i]);
        // The spy has to be made after readLinesByWidth(), which replaces the window it listens
        // to.
        QSignalSpy read(window.get(), &TMain_Frm::pictureRead);
        if (dropped) {
            drop(data);
        } else {
            paste(data);
            // A paste starts its reading at once, while a drop starts it only after the drop event
            // has been handled.
            QVERIFY(window->pictureReading().busy());
        }
        // The signal is expected for a refused picture as well, so this wait serves both outcomes.
        QVERIFY(readingEnds(read));
        if (channels == 0) {
            QCOMPARE(errors.size(), 1);
            QCOMPARE(errors[0].text, message);
            QCOMPARE(pictureBox()->text(), QStringLiteral("〡二〣"));
            QVERIFY(m_handed.isEmpty());
        } else {
            QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).text));
            QCOMPARE(pictureBox()->text(), QStringLiteral("〡〨〇〧〇〩〧"));
            QCOMPARE(m_handed.size(), 1);
            // In the row with two types the BMP is 30 wide and the PNG 40, so the width shows
            // which of them was taken.
            QCOMPARE(m_handed[0].width, 40);
            QCOMPARE(m_handed[0].height, 20);
            QCOMPARE(m_handed[0].channels, channels);
        }
        // Pasted data belongs to the clipboard by now; only dropped data is still the test's to
        // delete.
        if (dropped)
            delete data;
    }
}

void TestHostileInput::aJpegBombPastedAsDataLeavesTheWindowAnswering()
{
    readLinesByWidth();
    const QByteArray bomb = hostileFile("scan-bomb.jpg");
    const QByteArray wide = hostileFile("wide-40000x1000.png");
    // hostileFile() gives empty bytes for a file it cannot open, which would be refused for
    // another reason than the one tested.
    QVERIFY(!bomb.isEmpty() && !wide.isEmpty());
    // The interface thread's timer ticks while a picture is checked and decoded in the worker.
    int ticksWhileBusy = 0;
    // The timer fires only while this thread's event loop runs. If checking or decoding held up
    // the thread, no tick could be counted while the reading is busy.
    QTimer tick;
    tick.setInterval(10);
    connect(&tick, &QTimer::timeout, this, [&] {
        if (window->pictureReading().busy())
            ++ticksWhileBusy;
    });
    tick.start();
    const auto pasteData = [this](const char *type, const QByteArray &bytes) {
        auto *data = new QMimeData;
        data->setData(QLatin1String(type), bytes);
        paste(data);
    };

    // 6320 × 6320 in 500 scans: refused from its scans, as the same file is.
    QSignalSpy read(window.get(), &TMain_Frm::pictureRead);
    pasteData("image/jpeg", bomb);
    QVERIFY(window->pictureReading().busy());
    QVERIFY(readingEnds(read));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(
        errors[0].text,
        QStringLiteral("貼上的圖片：這張 JPEG 圖片解碼所需的工作遠多於任何真實的圖片，不予讀取。"));
    QCOMPARE(pictureBox()->text(), QStringLiteral("〡二〣"));
    QVERIFY(m_handed.isEmpty());

    // 40 megapixels of real picture data, decoded in the worker while the window ticks on.
    errors.clear();
    // The refused picture may have left ticks and a signal behind; without these resets the checks
    // below could pass on them.
    ticksWhileBusy = 0;
    read.clear();
    pasteData("image/png", wide);
    QVERIFY(readingEnds(read));
    QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).text));
    QCOMPARE(m_handed.size(), 1);
    QCOMPARE(m_handed[0].width, 40000);
    QCOMPARE(m_handed[0].height, 1000);
    QCOMPARE(m_handed[0].channels, 1);
    QCOMPARE(pictureBox()->text(), QStringLiteral("〡〡〢〣"));
    QVERIFY2(ticksWhileBusy > 0, "the window did not answer while the picture was decoded");

    // A picture pasted while another is decoded replaces it: only the second is handed on.
    m_handed.clear();
    read.clear();
    pasteData("image/png", wide);
    // The first round only posts the second, so this paste happens inside the wait below, once the
    // first reading has been started.
    atRound(2, [&] { pasteData("image/png", encoded("PNG", 40)); });
    QVERIFY(readingEnds(read));
    QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).text));
    QCOMPARE(pictureBox()->text(), QStringLiteral("〡〨〇〧〇〩〧"));
    // The signal can come before the reading counts as ended, so this is tried repeatedly rather
    // than checked once.
    QTRY_COMPARE(window->pictureReading().busy(), false);
    const std::lock_guard lock(m_handedLock);
    QCOMPARE(m_handed.last().width, 40);
}

void TestHostileInput::aFileAddressOnTheClipboardReadsTheFile_data()
{
    QTest::addColumn<QString>("text"); // beside the address; {path} and {url} filled in
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<QString>("message");

    const QString read = QStringLiteral("〡〨〇〧〇〩〧");
    QTest::newRow("the address alone") << QString() << "line.png" << read << QString();
    QTest::newRow("with its path as text") << "{path}"
                                           << "line.png" << read << QString();
    // The line break after the address must not turn it into other text: the file is still read.
    QTest::newRow("with its address as text") << "{url}\n"
                                              << "line.png" << read << QString();
    // Here the text wins over the file: 〤十 is added after the 〡二〣 already in the box, and no
    // reading starts.
    QTest::newRow("with other text")
        << QStringLiteral("〤十") << "line.png" << QStringLiteral("〡二〣〤十") << QString();
    // The name ends in .png but the file holds text, so the refusal has to come from the contents.
    QTest::newRow("a file that holds no picture")
        << QString() << "notes.png" << QStringLiteral("〡二〣")
        << QStringLiteral("notes.png：不是可讀取的圖片：只讀取 PNG、JPEG、WebP 與 TIFF 檔案。");
}

void TestHostileInput::aFileAddressOnTheClipboardReadsTheFile()
{
    QFETCH(QString, text);
    QFETCH(QString, fileName);
    QFETCH(QString, boxText);
    QFETCH(QString, message);
    readLinesByWidth();
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    {
        // The block closes the file, which writes its buffered bytes out before the window reads
        // it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fileName == "line.png" ? encoded("PNG", 40) : QByteArray("〡二〣\n"));
    }
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(path)});
    if (!text.isEmpty())
        data->setText(QString(text)
                          .replace(QStringLiteral("{path}"), path)
                          .replace(QStringLiteral("{url}"), QUrl::fromLocalFile(path).toString()));
    // Puts the cursor at the end with nothing selected, so pasted text is added rather than put in
    // place of the old.
    pictureBox()->end(false);
    paste(data);
    // Only the row with other text expects this result, and it is the one row in which no reading
    // may start.
    const bool reading = boxText != QStringLiteral("〡二〣〤十");
    QCOMPARE(window->pictureReading().busy(), reading);
    QSignalSpy read(window.get(), &TMain_Frm::pictureRead);
    if (reading)
        QVERIFY(readingEnds(read));
    QCOMPARE(pictureBox()->text(), boxText);
    QCOMPARE(errors.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
        QCOMPARE(errors[0].text, message);
    // The reader gets the picture only when a reading started and the file was accepted; plain
    // text and a refused file both leave the list empty.
    QCOMPARE(m_handed.size(), reading && message.isEmpty() ? 1 : 0);
}

void TestHostileInput::aPageReadingStops_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Escape") << "escape";
    QTest::newRow("a new picture") << "picture";
    QTest::newRow("the window closed") << "close";
}

void TestHostileInput::aPageReadingStops()
{
    QFETCH(QString, how);
    // The page reader, its models and all, with the runs it has done seen from here.
    std::unique_ptr<quenzar::recognition::PageReader> reader;
    // These are written in the reading's worker thread and read in the test's, hence atomic.
    std::atomic<std::size_t> done = 0;
    std::atomic<std::size_t> known = 0;
    std::atomic<int> stopped = 0;
    std::atomic<int> finished = 0;
    std::atomic<std::size_t> doneAtStop = 0;
    std::atomic<std::size_t> knownAtStop = 0;
    Readers readers;
    readers.page = [&](const PixelView &pixels,
                       const quenzar::recognition::PageProgress &progress) {
        // Made on the first call, in the worker thread, and kept for a second picture.
        if (!reader)
            reader = std::make_unique<quenzar::recognition::PageReader>();
        try {
            auto reading = reader->Read(pixels, [&](std::size_t runs, std::size_t all) {
                done = runs;
                known = all;
                // The counts are only noted on the way through; whether to go on is still the
                // window's answer.
                return progress(runs, all);
            });
            ++finished;
            return reading;
        } catch (const quenzar::recognition::PageReadingCancelled &) {
            // The counts are stored before stopped is raised, because the test reads them as soon
            // as it sees stopped at 1.
            doneAtStop = done.load();
            knownAtStop = known.load();
            ++stopped;
            // Passed on so that the window meets the cancellation just as it would with its own
            // reader.
            throw;
        }
    };
    makeWindow(std::move(readers));
    QSignalSpy opened(window.get(), &TMain_Frm::pageOpened);
    QSignalSpy read(window.get(), &TMain_Frm::pictureRead);
    auto *page = new QMimeData;
    page->setData(QStringLiteral("image/png"), hostileFile("page-text-40mp.png"));
    paste(page);
    // The page's rows are being read: its candidates found, some of the model's runs done.
    QTRY_VERIFY_WITH_TIMEOUT(done > 0, 20000);
    if (how == "escape") {
        QTest::keyClick(pictureBox(), Qt::Key_Escape);
        // The window is free at once, although the worker may still be finishing its current
        // batch; the wait for stopped below covers that.
        QVERIFY(!window->pictureReading().busy());
    } else if (how == "picture") {
        auto *line = new QMimeData;
        QFile file(QStringLiteral(QUENZAR_TEST_LINE_PICTURE));
        QVERIFY(file.open(QIODevice::ReadOnly));
        line->setData(QStringLiteral("image/png"), file.readAll());
        paste(line);
        QVERIFY(readingEnds(read));
        // Stopping the first reading must not be shown as an error.
        QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).text));
        QCOMPARE(pictureBox()->text(), QStringLiteral(QUENZAR_TEST_LINE_GLYPHS));
    } else {
        // The window waits for its reading's worker as it goes: it stops at the next batch.
        window.reset();
    }
    // The same holds for all three rows: exactly one reading was cancelled, within 20 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(int(stopped), 1, 20000);
    // With a new picture, the second reading runs through the same page reader and finishes; in
    // the other rows nothing does.
    QCOMPARE(int(finished), how == "picture" ? 1 : 0);
    // Stopped with the page's runs part done.
    QVERIFY2(doneAtStop > 0 && doneAtStop < knownAtStop,
             qPrintable(QStringLiteral("%1 of %2").arg(doneAtStop).arg(knownAtStop)));
    // A stopped page is never opened, and the second picture is answered in the box rather than as
    // a page. The spy keeps its record even after the window is gone.
    QVERIFY(opened.isEmpty());
    // The window's reader refers to this test's: it goes first. The reader's models go in this
    // thread, once the worker has let them be.
    window.reset();
    reader.reset();
}

QTEST_MAIN(TestHostileInput)
#include "tst_hostile.moc"
