// SPDX-License-Identifier: MIT
#include "Gate.h"
#include "PictureInput.h"
#include "PictureMessages.h"
#include "SuzhouEncoder.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QImageWriter>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

using quenzar::recognition::Glyph;
using quenzar::recognition::PictureFault;
using quenzar::recognition::PixelView;
using quenzar::recognition::Reading;
using quenzar::recognition::RecognitionError;

namespace {

// What the reader in place of the line model was handed.
struct Handed
{
    int width = 0;
    int height = 0;
    int channels = 0;
    // Stays -1 until the reader copies the first sample in. The white pictures made here give 255,
    // so a stored sample can't be mistaken for the starting value.
    int firstSample = -1;
};

// A reading of @p digits, each glyph as sure as its entry in @p confidences (0.99 past them).
Reading reading(const std::string &digits, const QList<float> &confidences = {})
{
    Reading result;
    result.digits = digits;
    // The line as a whole counts as sure by default. doubtfulGlyphsAreSelected() lowers this field
    // afterwards to get a doubt about the whole line, apart from that of single glyphs.
    result.lineConfidence = 0.99f;
    // QList::value() falls back to 0.99 past the end of the list, so a row names confidences only
    // up to the last glyph it cares about. With "1807097" and {0.99, 0.99, 0.5}, the third glyph
    // is digit 0 at 0.5 with its box starting at x = 20, and the four glyphs after it get 0.99.
    for (std::size_t i = 0; i < digits.size(); ++i)
        result.glyphs.push_back(
            {digits[i] - '0', confidences.value(qsizetype(i), 0.99f), {int(i) * 10, 0, 10, 20}});
    return result;
}

// A picture the reader tells apart from others by its width.
QImage picture(int width, QImage::Format format = QImage::Format_RGB32, int height = 20)
{
    QImage image(width, height, format);
    // A new QImage holds undefined pixels until it is filled. White makes the first sample handed
    // to the reader 255, which pasteOfAPicture() checks.
    image.fill(Qt::white);
    return image;
}

// Types @p text into @p widget key by key, as a keyboard of its script would.
void type(QWidget *widget, const QString &text)
{
    // Each QChar is one UTF-16 unit, which is a whole character for the numerals typed here. The
    // text goes in as key events and not through setText(), because setText() clears the undo
    // history that undoGivesBackTheText() depends on.
    for (const QChar character : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(character),
                            Qt::NoModifier);
}

// The width of the pictures whose reading waits until the gate opens.
constexpr int GatedWidth = 70;
// The width of the pictures whose reading runs out of memory.
constexpr int OutOfMemoryWidth = 60;

} // namespace

// Runs the real window with a reader that answers from a table instead of the line model. Qt Test
// calls each private slot by name: a slot X with an X_data partner runs once per row of that
// table, and init() and cleanup() surround each run, so no window, gate, folder or reading passes
// from one row to the next. QObject has to stay the first base, as moc requires. WindowFixture
// supplies the window, the list of errors shown and the lookup of controls by name.
class TestPicture : public QObject, WindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pasteOfAPicture_data();
    void pasteOfAPicture();
    void pasteOfTextIsPastedAsBefore_data();
    void pasteOfTextIsPastedAsBefore();
    void dropOfAFileOrAPicture_data();
    void dropOfAFileOrAPicture();
    void contextMenuReadsAChosenFile_data();
    void contextMenuReadsAChosenFile();
    void contextMenuPastesAPicture_data();
    void contextMenuPastesAPicture();
    void doubtfulGlyphsAreSelected_data();
    void doubtfulGlyphsAreSelected();
    void undoGivesBackTheText_data();
    void undoGivesBackTheText();
    void longResultShowsFromItsStart_data();
    void longResultShowsFromItsStart();
    void failuresAreShownAndChangeNothing_data();
    void failuresAreShownAndChangeNothing();
    void everyFaultHasAChineseWording();
    void theWindowAnswersWhileAPictureIsRead();
    void cancelLeavesTheBox_data();
    void cancelLeavesTheBox();
    void aSecondPictureReplacesTheFirst_data();
    void aSecondPictureReplacesTheFirst();
    void closeWhileAPictureIsRead_data();
    void closeWhileAPictureIsRead();
    void pasteAtThePreviewsEventPoint_data();
    void pasteAtThePreviewsEventPoint();
    void previewWhileAPictureIsRead_data();
    void previewWhileAPictureIsRead();
    void pasteWhileTheDialogIsOpen();
    void theLineModelReadsALedgerLine_data();
    void theLineModelReadsALedgerLine();
    void aMissingModelIsNamed();

private:
    // Both boxes are looked up again on each call. No pointer is kept across makeWindow() or
    // window.reset(), after which an old one could dangle.
    QLineEdit *box() const { return control<QLineEdit>("QuenzarToNumber_Eit"); }
    QLineEdit *result() const { return control<QLineEdit>("QuenzarToNumber1_Eit"); }
    QString save(const QImage &image, const QString &name);
    void paste(const QImage &image);
    bool readingEnds();
    void openMenuAndChooseFirst(QString *firstText);
    void openMenuAndChoose(const QString &keys, bool *enabled);

    // A new folder for each run, deleted with its files in cleanup() once the window has been torn
    // down.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The reading given for a picture of each width, and what the reader was handed.
    std::map<int, Reading> m_readings;
    // Appended to in the worker without a lock. Read it only when the worker can't be appending:
    // after a later reading has been handed on, or while the worker is held at the gate, which it
    // meets before the append.
    QList<Handed> m_handed;
    // The reader keeps a bare pointer to this gate, so the gate has to outlive any reading that
    // may still be under way.
    std::unique_ptr<Gate> m_gate;
};

void TestPicture::init()
{
    // The folder, the gate and the table of readings are filled before setUp(), because the reader
    // handed to the window uses the gate and the table as soon as a picture arrives.
    m_dir = std::make_unique<QTemporaryDir>();
    m_handed.clear();
    m_gate = std::make_unique<Gate>();
    // Keyed by picture width. Widths left out matter too: 77 has no entry and so ends in the
    // NoNumeral refusal, as does a picture of GatedWidth once a test erases its entry.
    m_readings = {{30, reading("1123")},
                  {40, reading("1807097")},
                  {50, reading("345")},
                  {GatedWidth, reading("2468")},
                  {40000, reading("9")}};
    // Called in the reading's worker thread: the test reads m_handed once a later reading has
    // been handed on.
    Readers readers;
    // Runs in the worker. The order of its steps is relied on: the gate comes first, so nothing is
    // recorded while a picture is held. The record comes next, ahead of both throws, so a picture
    // that ends in a refusal is counted in m_handed as well.
    readers.line = [this, gate = m_gate.get()](const PixelView &pixels) {
        if (pixels.width == GatedWidth)
            gate->pass();
        m_handed.append({pixels.width, pixels.height, pixels.channels, pixels.data[0]});
        if (pixels.width == OutOfMemoryWidth)
            throw std::bad_alloc();
        // find() leaves the map as it is. Indexing with [] would insert an empty reading for an
        // unknown width, from the worker thread, and the refusal below would not be reached.
        const auto found = m_readings.find(pixels.width);
        if (found == m_readings.end())
            throw RecognitionError(PictureFault::NoNumeral);
        return found->second;
    };
    setUp(std::move(readers));
    // A starting text that can't be confused with a reading. It holds the horizontal form 二, which
    // a reading doesn't put in the box, and "earlier" is no number. Tests that expect nothing to
    // change compare against these two values.
    box()->setText(QStringLiteral("〡二〣〤〥〦"));
    result()->setText(QStringLiteral("earlier"));
}

void TestPicture::cleanup()
{
    // Opened before the window is torn down. A check that fails ends its test at once, perhaps
    // with the worker still held at the gate, and destroying the window waits for the worker to
    // leave its picture.
    m_gate->open();
    // The runners set by the tests capture local variables by reference. They have to be dropped
    // here, because those variables are gone once the test function has returned.
    PictureDialog::SetRunner({});
    QGuiApplication::clipboard()->clear();
    tearDown();
    m_dir.reset();
}

QString TestPicture::save(const QImage &image, const QString &name)
{
    // QImage::save() picks the format from the suffix of the name, so "line.bmp" is written as BMP
    // and "line.png" as PNG. A save that fails is only warned about, and the path is returned all
    // the same.
    const QString path = m_dir->filePath(name);
    if (!image.save(path))
        qWarning("cannot save %s", qPrintable(path));
    return path;
}

void TestPicture::paste(const QImage &image)
{
    // setImage() replaces the whole clipboard, so no text is left beside the picture; with text
    // there, the text would be pasted instead. The call returns while the reading is still under
    // way, so a test follows it with readingEnds() or waits for the worker at the gate.
    QGuiApplication::clipboard()->setImage(image);
    box()->setFocus();
    QTest::keyClick(box(), Qt::Key_V, Qt::ControlModifier);
}

// Waits until the window hands on the reading under way.
bool TestPicture::readingEnds()
{
    // The spy counts only signals sent after it is made. Call this while the reading is still
    // under way, before events are processed that could deliver its result. A refused picture ends
    // with the same signal, so true says that the reading is over, not that it succeeded. After 20
    // seconds without a signal the answer is false.
    QSignalSpy read(window.get(), &TMain_Frm::pictureRead);
    return read.wait(20000);
}

void TestPicture::pasteOfAPicture_data()
{
    QTest::addColumn<int>("width");
    // Only the last row needs a height of its own: 40000 × 1000 is exactly 40,000,000 pixels, the
    // most that is read. One column more, 40001 × 1000, is refused in
    // failuresAreShownAndChangeNothing().
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("glyphs");
    QTest::addColumn<QString>("digits");

    // The box gets each digit's glyph as it stands, zero as 〇, and no horizontal forms.
    QTest::newRow("a run of 1, 2, 3") << 30 << 20 << QStringLiteral("〡〡〢〣") << "1123";
    QTest::newRow("zeros") << 40 << 20 << QStringLiteral("〡〨〇〧〇〩〧") << "1807097";
    // 160 MB as RGBA, over Qt's own bound of 256 MiB at 8 bytes a pixel.
    QTest::newRow("40000 × 1000") << 40000 << 1000 << QStringLiteral("〩") << "9";
}

void TestPicture::pasteOfAPicture()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, glyphs);
    QFETCH(QString, digits);
    paste(picture(width, QImage::Format_RGB32, height));
    // Nothing changes before the reading is complete.
    QCOMPARE(box()->text(), QStringLiteral("〡二〣〤〥〦"));
    // Checked before events are processed again: the paste has started the reading, and its result
    // can land only through the event loop.
    QVERIFY(window->pictureReading().busy());
    QVERIFY(readingEnds());
    QVERIFY(!window->pictureReading().busy());
    QCOMPARE(box()->text(), glyphs);
    QCOMPARE(result()->text(), digits);
    // The glyphs of these readings have a confidence of 0.99, over the threshold of 0.9, so
    // nothing is selected for checking.
    QCOMPARE(box()->selectedText(), QString());
    QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).text));
    QCOMPARE(m_handed.size(), 1);
    QCOMPARE(m_handed[0].width, width);
    QCOMPARE(m_handed[0].height, height);
    // A pasted picture reaches the reader with four channels even though its format has no alpha.
    // dropOfAFileOrAPicture() shows three or one for files, which take another way in.
    QCOMPARE(m_handed[0].channels, 4);
    QCOMPARE(m_handed[0].firstSample, 255);
    QCOMPARE(window->runningCommands(), 0);
}

void TestPicture::pasteOfTextIsPastedAsBefore_data()
{
    QTest::addColumn<bool>("withPicture");
    QTest::newRow("text") << false;
    QTest::newRow("text and a picture") << true;
}

void TestPicture::pasteOfTextIsPastedAsBefore()
{
    QFETCH(bool, withPicture);
    // The clipboard takes ownership of this object in setMimeData(), so it isn't deleted here.
    auto *data = new QMimeData;
    data->setText(QStringLiteral("〤十"));
    if (withPicture)
        data->setImageData(picture(30));
    QGuiApplication::clipboard()->setMimeData(data);
    // Emptied first, so that the pasted text is the whole content. Width 30 has a reading, so if
    // the picture were taken instead of the text the box would end up with 〡〡〢〣.
    box()->clear();
    box()->setFocus();
    QTest::keyClick(box(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box()->text(), QStringLiteral("〤十"));
    QCOMPARE(result()->text(), QStringLiteral("earlier"));
    QVERIFY(!window->pictureReading().busy());
    QVERIFY(m_handed.isEmpty());
}

void TestPicture::dropOfAFileOrAPicture_data()
{
    QTest::addColumn<QString>("kind");
    // Each row shows the reader a picture 40 wide and gets the same reading, 1807097. The channel
    // count is what tells the ways in apart: three for colour files, one for the gray file, four
    // for picture data.
    QTest::addColumn<int>("channels");

    // Files are decoded as quenzar-cli decodes them; picture data comes from Qt.
    QTest::newRow("PNG file") << "png" << 3;
    QTest::newRow("gray PNG file") << "gray" << 1;
    QTest::newRow("JPEG file") << "jpg" << 3;
    // A camera held sideways stores its picture turned, and says so in its Exif block.
    QTest::newRow("JPEG file stored turned") << "turned" << 3;
    QTest::newRow("WebP file") << "webp" << 3;
    QTest::newRow("TIFF file") << "tif" << 3;
    QTest::newRow("picture data") << "data" << 4;
}

void TestPicture::dropOfAFileOrAPicture()
{
    QFETCH(QString, kind);
    QFETCH(int, channels);
    auto *data = new QMimeData;
    if (kind == "data") {
        data->setImageData(picture(40));
    } else if (kind == "turned") {
        // Stored 20 × 40, shown 40 × 20 after a quarter turn clockwise.
        QImage stored(20, 40, QImage::Format_RGB32);
        // If the turn were ignored, the reader would be handed a width of 20, which has no
        // reading, and the drop would end in a refusal instead of 1807097.
        stored.fill(Qt::white);
        const QString path = m_dir->filePath("turned.jpg");
        QImageWriter writer(path);
        // For JPEG the transformation is written as an orientation mark and the pixels stay as
        // they are, 20 × 40 in the file.
        writer.setTransformation(QImageIOHandler::TransformationRotate90);
        QVERIFY(writer.write(stored));
        data->setUrls({QUrl::fromLocalFile(path)});
    } else {
        const QImage image =
            picture(40, kind == "gray" ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
        // The kind doubles as the suffix that chooses the format: "webp" gives line.webp. "gray"
        // is no suffix, so it becomes line.png and differs from the plain PNG row only in its
        // pixel format.
        const QString path = save(image, "line." + (kind == "gray" ? QStringLiteral("png") : kind));
        data->setUrls({QUrl::fromLocalFile(path)});
    }
    const QPoint where = box()->rect().center();
    // The events are sent straight to the box in the order of a real drag. The enter event has to
    // be accepted, since otherwise a real drag would not go on to a drop.
    QDragEnterEvent enter(where, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(where), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box(), &drop);
    QVERIFY(drop.isAccepted());
    // The reading waits until the drop has ended.
    QVERIFY(!window->pictureReading().busy());
    QCOMPARE(box()->text(), QStringLiteral("〡二〣〤〥〦"));
    // Polls while events run, because the reading has not even started when the drop returns. Both
    // its start and its end come out of the event loop.
    QTRY_COMPARE(box()->text(), QStringLiteral("〡〨〇〧〇〩〧"));
    QCOMPARE(result()->text(), QStringLiteral("1807097"));
    QCOMPARE(m_handed.size(), 1);
    QCOMPARE(m_handed[0].width, 40);
    QCOMPARE(m_handed[0].channels, channels);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).text));
    // Drag and drop events only point to their data, unlike the clipboard, so the test keeps
    // ownership until the events have been handled.
    delete data;
}

// Sends a context menu event to the box and picks the first entry. The zero timer is set before
// the event and fires inside the menu's own loop. sendEvent() comes back only once the menu has
// closed, so the text is filled in by the time this returns, and a file dialog behind the entry
// has run as well. If no menu opens, the string is left untouched.
void TestPicture::openMenuAndChooseFirst(QString *firstText)
{
    // The menu runs its own loop: its first entry is chosen from inside it, as with the keys.
    QTimer::singleShot(0, window.get(), [firstText] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // value(0) gives null for a menu without entries, which the next line turns into an empty
        // text.
        QAction *first = menu->actions().value(0);
        *firstText = first ? first->text() : QString();
        menu->setActiveAction(first);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, box()->rect().center(),
                            box()->mapToGlobal(box()->rect().center()));
    QApplication::sendEvent(box(), &event);
}

// Like openMenuAndChooseFirst(), but finds its entry by the shortcut shown beside it, whatever the
// entry's wording or place. When this returns, enabled is false if no menu opened, no entry
// matched or the matching entry was disabled, and true if the entry was chosen.
void TestPicture::openMenuAndChoose(const QString &keys, bool *enabled)
{
    QTimer::singleShot(0, window.get(), [keys, enabled] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QAction *action = nullptr;
        for (QAction *entry : menu ? menu->actions() : QList<QAction *>()) {
            // Qt puts a tab between an entry's wording and its shortcut. Matching from the tab on
            // means the whole shortcut has to agree: "Ctrl+V" doesn't match an entry that shows
            // "Shift+Ctrl+V".
            if (entry->text().endsWith(u'\t' + keys))
                action = entry;
        }
        *enabled = action && action->isEnabled();
        if (!menu)
            return;
        // A disabled entry can't be chosen, so the menu is closed instead. Left open, its loop
        // would keep sendEvent() below from returning.
        if (*enabled) {
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, box()->rect().center(),
                            box()->mapToGlobal(box()->rect().center()));
    QApplication::sendEvent(box(), &event);
}

void TestPicture::contextMenuPastesAPicture_data()
{
    QTest::addColumn<bool>("withText");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("glyphs");
    QTest::addColumn<QString>("digits");

    // The paste entry reads a picture as the paste keys do; text is pasted as before, and a
    // box that takes no paste offers none.
    QTest::newRow("a picture") << false << false << true << QStringLiteral("〡〡〢〣")
                               << QStringLiteral("1123");
    // Pasting is offered here too, but the text wins over the picture: 〧 is added at the end of
    // the box, and the result stays "earlier" because nothing is read.
    QTest::newRow("a picture and text")
        << true << false << true << QStringLiteral("〡二〣〤〥〦〧") << QStringLiteral("earlier");
    QTest::newRow("a picture, the box read-only")
        << false << true << false << QStringLiteral("〡二〣〤〥〦") << QStringLiteral("earlier");
}

void TestPicture::contextMenuPastesAPicture()
{
    QFETCH(bool, withText);
    QFETCH(bool, readOnly);
    QFETCH(bool, enabled);
    QFETCH(QString, glyphs);
    QFETCH(QString, digits);
    auto *data = new QMimeData;
    data->setImageData(picture(30));
    if (withText)
        data->setText(QStringLiteral("〧"));
    QGuiApplication::clipboard()->setMimeData(data);
    box()->setReadOnly(readOnly);
    // Puts the cursor at the end with nothing selected, so that pasted text is appended and
    // replaces nothing.
    box()->end(false);
    bool pasteEnabled = false;
    // The entry that shows the paste keys.
    openMenuAndChoose(QStringLiteral("Ctrl+V"), &pasteEnabled);
    QCOMPARE(pasteEnabled, enabled);
    // The paste entry being enabled is not enough for a reading to start. The row with text has it
    // enabled and still leaves the window idle.
    const bool pictureGiven = !withText && !readOnly;
    QCOMPARE(window->pictureReading().busy(), pictureGiven);
    if (pictureGiven)
        QVERIFY(readingEnds());
    QCOMPARE(box()->text(), glyphs);
    QCOMPARE(result()->text(), digits);
    QCOMPARE(m_handed.size(), pictureGiven ? 1 : 0);
    QVERIFY(errors.isEmpty());
}

void TestPicture::contextMenuReadsAChosenFile_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("a file chosen") << false;
    QTest::newRow("cancelled") << true;
}

void TestPicture::contextMenuReadsAChosenFile()
{
    QFETCH(bool, cancel);
    const QString path = save(picture(50), "line.png");
    QString filter;
    // Stands in for the modal file dialog, which would otherwise wait for a user. No value means
    // the dialog was cancelled. The filter is copied out here so that it can be checked after the
    // menu has closed.
    PictureDialog::SetRunner([&](const PictureDialog &) -> std::optional<QString> {
        filter = PictureDialog::Filter();
        if (cancel)
            return std::nullopt;
        return path;
    });
    QString firstText;
    openMenuAndChooseFirst(&firstText);
    QCOMPARE(firstText, PictureInput::MenuText());
    QCOMPARE(firstText, QStringLiteral("從圖片讀取花碼…"));
    // The kinds of file read, named as the refusals name them.
    QVERIFY(filter.startsWith(QStringLiteral("PNG、JPEG、WebP 與 TIFF ")));
    // "*.TIF" is there besides "*.tif" because the filter has to list upper case patterns as well,
    // for platforms that match names by case.
    for (const char *pattern : {"*.png", "*.jpg", "*.jpeg", "*.webp", "*.tif", "*.tiff", "*.TIF"})
        QVERIFY2(filter.contains(QLatin1String(pattern)), pattern);
    QCOMPARE(window->pictureReading().busy(), !cancel);
    if (!cancel)
        QVERIFY(readingEnds());
    QCOMPARE(box()->text(), cancel ? QStringLiteral("〡二〣〤〥〦") : QStringLiteral("〣〤〥"));
    QCOMPARE(result()->text(), cancel ? QStringLiteral("earlier") : QStringLiteral("345"));
    // The dialog remembers a chosen file, and after a cancel its file name is still empty.
    QCOMPARE(window->pictureDialog().fileName(), cancel ? QString() : path);
    QVERIFY(errors.isEmpty());
}

void TestPicture::doubtfulGlyphsAreSelected_data()
{
    QTest::addColumn<QList<float>>("confidences");
    // The line's own confidence, and where a glyph may be missing.
    QTest::addColumn<float>("lineConfidence");
    // Counts gaps, not glyphs: n is the gap in front of the glyph with index n, so 0 is before the
    // first and 7 is after the last of seven. -1 names no place.
    QTest::addColumn<int>("missingAt");
    // -1 is what selectionStart() gives when nothing is selected.
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("selected");
    // Filled only where the line as a whole is doubtful. A low glyph in a sure line is selected,
    // but has no message.
    QTest::addColumn<QString>("doubt");

    using Confidences = QList<float>;
    const float sure = 0.99f;
    QTest::newRow("all sure") << Confidences{} << sure << -1 << -1 << QString() << QString();
    // The threshold itself counts as sure. 0.9 selects nothing, while 0.89 in the row for the last
    // glyph does.
    QTest::newRow("at the threshold")
        << Confidences{0.9f, 0.9f} << sure << -1 << -1 << QString() << QString();
    QTest::newRow("one") << Confidences{0.99f, 0.99f, 0.5f} << sure << -1 << 2
                         << QStringLiteral("〇") << QString();
    QTest::newRow("the first") << Confidences{0.1f} << sure << -1 << 0 << QStringLiteral("〡")
                               << QString();
    QTest::newRow("the last") << Confidences{1, 1, 1, 1, 1, 1, 0.89f} << sure << -1 << 6
                              << QStringLiteral("〧") << QString();
    // A line box shows one selection: from the first doubtful glyph to the last.
    QTest::newRow("two apart") << Confidences{0.99f, 0.3f, 0.99f, 0.99f, 0.8f} << sure << -1 << 1
                               << QStringLiteral("〨〇〧〇") << QString();
    QTest::newRow("all") << Confidences{0, 0, 0, 0, 0, 0, 0} << sure << -1 << 0
                         << QStringLiteral("〡〨〇〧〇〩〧") << QString();
    // A line doubtful as a whole, every glyph sure: the place of the doubt is selected.
    QTest::newRow("a glyph missing between the third and fourth")
        << Confidences{} << 0.2f << 3 << 2 << QStringLiteral("〇〧")
        << QStringLiteral("整行需要核對：第 3 與第 4 字之間或漏讀一字");
    // A gap inside the line selects the glyph on each side of it: gap 3 gives indexes 2 and 3,
    // which are 〇〧. At either end there is only one neighbour, so gap 0 selects index 0 alone and
    // gap 7 index 6 alone.
    QTest::newRow("a glyph missing before the first")
        << Confidences{} << 0.2f << 0 << 0 << QStringLiteral("〡")
        << QStringLiteral("整行需要核對：第 1 字之前或漏讀一字");
    QTest::newRow("a glyph missing after the last")
        << Confidences{} << 0.2f << 7 << 6 << QStringLiteral("〧")
        << QStringLiteral("整行需要核對：第 7 字之後或漏讀一字");
    QTest::newRow("doubtful, no place named: the whole line")
        << Confidences{} << 0.2f << -1 << 0 << QStringLiteral("〡〨〇〧〇〩〧")
        << QStringLiteral("整行需要核對：或有字讀錯、漏讀");
    // The single selection spans both kinds of doubt. The low glyph is index 1 and gap 5 adds
    // indexes 4 and 5, so it runs from 1 to 5: 〨〇〧〇〩.
    QTest::newRow("a missing glyph and a low one, one selection")
        << Confidences{1, 0.5f} << 0.2f << 5 << 1 << QStringLiteral("〨〇〧〇〩")
        << QStringLiteral("整行需要核對：第 5 與第 6 字之間或漏讀一字");
}

void TestPicture::doubtfulGlyphsAreSelected()
{
    QFETCH(QList<float>, confidences);
    QFETCH(float, lineConfidence);
    QFETCH(int, missingAt);
    QFETCH(int, start);
    QFETCH(QString, selected);
    QFETCH(QString, doubt);
    // The entry is replaced before the paste, while no reading is under way, so the worker doesn't
    // see the map change.
    m_readings[40] = reading("1807097", confidences);
    m_readings[40].lineConfidence = lineConfidence;
    m_readings[40].missingAt = missingAt;
    paste(picture(40));
    QVERIFY(readingEnds());
    QCOMPARE(box()->text(), QStringLiteral("〡〨〇〧〇〩〧"));
    QCOMPARE(box()->selectionStart(), start);
    QCOMPARE(box()->selectedText(), selected);
    QVERIFY(box()->hasFocus());
    QCOMPARE(result()->text(), QStringLiteral("1807097"));
    // One message serves the tool tip and the accessible description, and the style sheet is set
    // only when there is such a message. The three belong together and are dropped together at the
    // first edit.
    QCOMPARE(box()->toolTip(), doubt);
    QCOMPARE(box()->accessibleDescription(), doubt);
    QCOMPARE(box()->styleSheet().isEmpty(), doubt.isEmpty());
    // The mark is the reading's: an edit of the box ends it.
    box()->end(false);
    QTest::keyClick(box(), Qt::Key_Backspace);
    QCOMPARE(box()->toolTip(), QString());
    QVERIFY(box()->styleSheet().isEmpty());
}

void TestPicture::undoGivesBackTheText_data()
{
    QTest::addColumn<bool>("typed");
    QTest::addColumn<Qt::Key>("redoKey");
    QTest::addColumn<Qt::KeyboardModifiers>("redoModifiers");

    const Qt::KeyboardModifiers shiftCtrl = Qt::ShiftModifier | Qt::ControlModifier;
    QTest::newRow("typed text, Ctrl+Y")
        << true << Qt::Key_Y << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("typed text, Shift+Ctrl+Z") << true << Qt::Key_Z << shiftCtrl;
    // setText() leaves nothing to undo, so this row passes only if the reading goes into the box
    // as an edit that can be undone and not through another setText().
    QTest::newRow("text set by the program") << false << Qt::Key_Z << shiftCtrl;
}

void TestPicture::undoGivesBackTheText()
{
    // A reading replaces the box's text as one edit: Ctrl+Z gives back what was there, and
    // the redo keys bring the reading again.
    QFETCH(bool, typed);
    QFETCH(Qt::Key, redoKey);
    QFETCH(Qt::KeyboardModifiers, redoModifiers);
    box()->setFocus();
    if (typed) {
        // clear() comes first, so that the text to be given back is just 〤十, built up by single
        // key events. One Ctrl+Z after the reading has to restore it whole.
        box()->clear();
        type(box(), QStringLiteral("〤十"));
    }
    const QString before = box()->text();
    paste(picture(30));
    QVERIFY(readingEnds());
    QCOMPARE(box()->text(), QStringLiteral("〡〡〢〣"));
    QTest::keyClick(box(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(box()->text(), before);
    QTest::keyClick(box(), redoKey, redoModifiers);
    QCOMPARE(box()->text(), QStringLiteral("〡〡〢〣"));
}

void TestPicture::longResultShowsFromItsStart_data()
{
    QTest::addColumn<bool>("byPicture");
    QTest::addColumn<QString>("digits");
    QTest::addColumn<bool>("fits");

    QTest::newRow("typed, short") << false << "123" << true;
    QTest::newRow("typed, 12 digits") << false << "123456459408" << false;
    // A misreading of 12 digits must not show as a plausible amount, its last six.
    QTest::newRow("read, 12 digits") << true << "123456459408" << false;
    QTest::newRow("read, short") << true << "345" << true;
}

void TestPicture::longResultShowsFromItsStart()
{
    QFETCH(bool, byPicture);
    QFETCH(QString, digits);
    QFETCH(bool, fits);
    // The row is what it says: the box is too narrow for the long number.
    QCOMPARE(result()->fontMetrics().horizontalAdvance(digits) < result()->width(), fits);
    std::u16string glyphs;
    quenzar::AppendDigitGlyphs(glyphs, digits.toStdString(), u'〇', false);
    if (byPicture) {
        m_readings[50] = reading(digits.toStdString());
        paste(picture(50));
        QVERIFY(readingEnds());
    } else {
        box()->setText(QString::fromStdU16String(glyphs));
        QTest::mouseClick(control<QPushButton>("Make3_Btn"), Qt::LeftButton);
    }
    QCOMPARE(result()->text(), digits);
    // A line box scrolls to keep its cursor in sight, and the cursor stands at the end after a
    // text is set. Position 0 makes 123456459408 show from its first digit. The tool tip gives the
    // whole number, but only when it doesn't fit.
    QCOMPARE(result()->cursorPosition(), 0);
    QCOMPARE(result()->toolTip(), fits ? QString() : digits);
}

void TestPicture::failuresAreShownAndChangeNothing_data()
{
    QTest::addColumn<QString>("file");
    // Used only in rows whose file name is empty. Those pictures are pasted, and the message calls
    // them 貼上的圖片 because they have no name.
    QTest::addColumn<int>("pastedWidth");
    QTest::addColumn<QString>("message");

    // Every refusal names its picture, and its words are the window's.
    QTest::newRow("missing")
        << "missing.png" << 0
        << QStringLiteral("missing.png：無法開啟這個檔案：「No such file or directory」。");
    QTest::newRow("empty") << "empty.png" << 0 << QStringLiteral("empty.png：檔案是空的。");
    QTest::newRow("text")
        << "text.png" << 0
        << QStringLiteral("text.png：不是可讀取的圖片：只讀取 PNG、JPEG、WebP 與 TIFF 檔案。");
    QTest::newRow("BMP")
        << "line.bmp" << 0
        << QStringLiteral("line.bmp：不是可讀取的圖片：只讀取 PNG、JPEG、WebP 與 TIFF 檔案。");
    QTest::newRow("TIFF without a page")
        << "line.tif" << 0
        << QStringLiteral("line.tif：TIFF 圖片已損壞或不完整：「its first directory is empty」。");
    QTest::newRow("GIF")
        << "line.gif" << 0
        << QStringLiteral("line.gif：不是可讀取的圖片：只讀取 PNG、JPEG、WebP 與 TIFF 檔案。");
    // The decoder's English reason stays, quoted.
    QTest::newRow("cut short")
        << "cut.png" << 0
        << QStringLiteral("cut.png：PNG 圖片已損壞或不完整：「read beyond end of data」。");
    QTest::newRow("no numeral in a file")
        << "white.png" << 0 << QStringLiteral("white.png：圖片中找不到花碼。");
    QTest::newRow("no numeral in a pasted picture")
        << QString() << 77 << QStringLiteral("貼上的圖片：圖片中找不到花碼。");
    // 8000 × 5001 is 40,008,000 pixels, one row of pixels over the limit of 40,000,000. The file
    // holds no pixel data, so the refusal has to come from the declared size, before anything is
    // decoded.
    QTest::newRow("over 40 megapixels")
        << "large.png" << 0
        << QStringLiteral("large.png：圖片為 8000 × 5001 像素，超過可讀取的 40,000,000 像素。");
    QTest::newRow("pasted, over 40 megapixels")
        << QString() << 40001
        << QStringLiteral("貼上的圖片：圖片為 40001 × 1000 像素，超過可讀取的 40,000,000 像素。");
    QTest::newRow("memory runs out")
        << QString() << OutOfMemoryWidth
        << QStringLiteral("貼上的圖片：記憶體不足，無法讀取這張圖片。");
    QTest::newRow("markup in the name")
        << "<b>x<i>.png" << 0
        << QStringLiteral("<b>x<i>.png：不是可讀取的圖片：只讀取 PNG、JPEG、WebP 與 TIFF 檔案。");
}

void TestPicture::failuresAreShownAndChangeNothing()
{
    QFETCH(QString, file);
    QFETCH(int, pastedWidth);
    QFETCH(QString, message);
    // A failed QVERIFY returns from the function it stands in, here the lambda. The failure is
    // recorded, but the test function itself goes on.
    const auto write = [this](const QString &name, const QByteArray &bytes) {
        QFile out(m_dir->filePath(name));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    };
    write("empty.png", {});
    write("text.png", "〡二〣\n");
    write("<b>x<i>.png", "<b>x</b>");
    save(picture(40), "line.bmp");
    // Their first bytes are all a reader looks at.
    write("line.tif", QByteArray("II*\0\x08\0\0\0", 8) + QByteArray(64, '\0'));
    // The length is given because the literal contains zero bytes, at which a QByteArray made from
    // the bare pointer would end.
    write("line.gif", QByteArray("GIF89a\x01\0\x01\0\0\0\0;", 14));
    save(picture(77), "white.png");
    {
        // Half of a valid PNG: its start is still recognised as a PNG, and the data runs out while
        // it is decoded. The braces close the file before the window opens it.
        QFile whole(save(picture(40), "cut.png"));
        QVERIFY(whole.open(QIODevice::ReadWrite));
        QVERIFY(whole.resize(whole.size() / 2));
    }
    // A PNG that declares 8000 × 5001 pixels and holds none.
    write("large.png", QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200001f4000001389"
                                           "0806000000f7b688fc0000000449444154789c03009b8c7d"
                                           "230000000049454e44ae426082"));
    // The wide picture needs its height of 1000 to go over the limit: 40001 × 20 would be only
    // 800,020 pixels. All other pasted pictures are 20 high.
    if (file.isEmpty())
        paste(picture(pastedWidth, QImage::Format_RGB32, pastedWidth > 40000 ? 1000 : 20));
    else
        window->QuenzarToNumber_EitPictureFile(m_dir->filePath(file));
    // A refusal is handed on through the same signal as a reading, so the wait is the same. Only
    // the list of errors tells the two apart.
    QVERIFY(readingEnds());
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0].text, message);
    QCOMPARE(box()->text(), QStringLiteral("〡二〣〤〥〦"));
    QCOMPARE(result()->text(), QStringLiteral("earlier"));
    QCOMPARE(window->runningCommands(), 0);
    // The window goes on: the next picture is read.
    paste(picture(30));
    QVERIFY(readingEnds());
    QCOMPARE(box()->text(), QStringLiteral("〡〡〢〣"));
    // Still the one error from before: the picture read after the refusal has added none.
    QCOMPARE(errors.size(), 1);
}

void TestPicture::everyFaultHasAChineseWording()
{
    QSet<QString> wordings;
    // Goes through the library's own list of faults, so a fault added there fails here until it
    // has a wording that is neither empty nor shared with another fault.
    for (const PictureFault fault : quenzar::recognition::AllPictureFaults()) {
        const QString code = QString::fromLatin1(quenzar::recognition::PictureFaultCode(fault));
        const QString wording = PictureFaultWording(fault);
        QVERIFY2(!wording.isEmpty(), qPrintable("no wording for " + code));
        QVERIFY2(!wordings.contains(wording), qPrintable("the wording of " + code + " twice"));
        wordings.insert(wording);
        // A Chinese sentence, with each of its fields filled in.
        const QString message =
            PictureRefusal(QStringLiteral("x.png"),
                           RecognitionError(fault, "a reason {width}", "PNG", 8000, 5001));
        QVERIFY2(message.startsWith(QStringLiteral("x.png：")), qPrintable(message));
        QVERIFY2(message.endsWith(u'。'), qPrintable(message));
        // The reason passed in has a brace of its own, which belongs to the quoted text. It is
        // taken out first, so that a brace still found is a field of the wording that was not
        // filled in.
        QVERIFY2(!QString(message).remove(QStringLiteral("a reason {width}")).contains(u'{'),
                 qPrintable(message));
        // Two Chinese characters in a row have to appear, so a wording left in English doesn't
        // pass on its full stop alone.
        QVERIFY2(message.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]{2}"))),
                 qPrintable(message));
    }
    QCOMPARE(wordings.size(), qsizetype(quenzar::recognition::AllPictureFaults().size()));
}

void TestPicture::theWindowAnswersWhileAPictureIsRead()
{
    // The reading is held in the worker until the end: whatever the window does meanwhile, it
    // does while a picture is read.
    paste(picture(GatedWidth));
    QTRY_VERIFY(m_gate->waitedAt());
    // A timer fires only if the event loop runs, so one tick shows that the window's thread isn't
    // blocked by the held reading.
    QTimer tick;
    QSignalSpy ticked(&tick, &QTimer::timeout);
    tick.start(10);
    QVERIFY(ticked.wait(5000));
    control<QLineEdit>("NumberToQuenzar_Eit")->setText(QStringLiteral("12"));
    QTest::mouseClick(control<QPushButton>("Make1_Btn"), Qt::LeftButton);
    QCOMPARE(control<QLineEdit>("NumberToQuenzar1_Eit")->text(), QStringLiteral("〡二"));
    // The box can still be edited during a reading. The edit is overwritten when the reading
    // lands, which the check for 〢〤〦〨 further down confirms.
    type(box(), QStringLiteral("〧"));
    QCOMPARE(box()->text(), QStringLiteral("〡二〣〤〥〦〧"));
    // A reading of more than half a second shows its progress in a box of its own, which
    // leaves the window usable and the window's controls where they are.
    QTRY_VERIFY(window->pictureReading().progressBox() &&
                window->pictureReading().progressBox()->isVisible());
    QProgressDialog *const progress = window->pictureReading().progressBox();
    QVERIFY(progress->isWindow());
    QCOMPARE(progress->windowModality(), Qt::NonModal);
    // It leaves the box in sight.
    const QRect boxOnScreen(box()->mapToGlobal(QPoint(0, 0)), box()->size());
    QVERIFY(!progress->frameGeometry().intersects(boxOnScreen));
    // The list can be read here because the worker is still held at the gate, which it meets
    // before it records a picture.
    QVERIFY(m_handed.isEmpty());
    m_gate->open();
    QVERIFY(readingEnds());
    QCOMPARE(box()->text(), QStringLiteral("〢〤〦〨"));
    QCOMPARE(result()->text(), QStringLiteral("2468"));
    // The pointer taken during the reading is still used here: the progress box is hidden when the
    // reading ends, not destroyed.
    QVERIFY(!progress->isVisible());
    QVERIFY(errors.isEmpty());
}

void TestPicture::cancelLeavesTheBox_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Escape in the window") << "window";
    QTest::newRow("Escape in the progress box") << "progress";
    QTest::newRow("the progress box's Cancel button") << "button";
}

void TestPicture::cancelLeavesTheBox()
{
    QFETCH(QString, how);
    QStringList texts;
    // Records each change of the box, not only its last state, so a cancelled reading that landed
    // briefly before the next one would show up as a second entry.
    connect(box(), &QLineEdit::textChanged, this, [&texts](const QString &text) { texts << text; });
    // Made before the first paste, so it covers both pictures. readingEnds() makes a spy of its
    // own, which sees only what comes after it.
    QSignalSpy read(window.get(), &TMain_Frm::pictureRead);
    paste(picture(GatedWidth));
    QTRY_VERIFY(m_gate->waitedAt());
    if (how == "window") {
        QTest::keyClick(box(), Qt::Key_Escape);
    } else {
        QTRY_VERIFY(window->pictureReading().progressBox() &&
                    window->pictureReading().progressBox()->isVisible());
        QProgressDialog *const progress = window->pictureReading().progressBox();
        if (how == "progress") {
            QTest::keyClick(progress, Qt::Key_Escape);
        } else {
            auto *cancel = progress->findChild<QPushButton *>();
            QVERIFY(cancel);
            QCOMPARE(cancel->text(), QStringLiteral("取消"));
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
        QVERIFY(!progress->isVisible());
    }
    // The window is idle at once, although the worker is still held at the gate with the cancelled
    // picture.
    QVERIFY(!window->pictureReading().busy());
    // The cancelled reading ends in the worker, and the next picture lands alone.
    m_gate->open();
    paste(picture(50));
    QVERIFY(readingEnds());
    QCOMPARE(read.size(), 1);
    QCOMPARE(texts, QStringList{QStringLiteral("〣〤〥")});
    // Both pictures reached the reader. Cancelling doesn't stop a reading already in the worker;
    // its result is dropped when it comes.
    QCOMPARE(m_handed.size(), 2);
    QVERIFY(errors.isEmpty());
    // Escape goes back to the window's controls once nothing is read.
    QVERIFY(!window->pictureReading().busy());
}

void TestPicture::aSecondPictureReplacesTheFirst_data()
{
    QTest::addColumn<bool>("secondAsFile");
    QTest::addColumn<bool>("firstRefused");
    QTest::newRow("pasted after a paste") << false << false;
    QTest::newRow("a file after a paste") << true << false;
    // The first's refusal is dropped as its reading would be.
    QTest::newRow("after a paste that is refused") << false << true;
}

void TestPicture::aSecondPictureReplacesTheFirst()
{
    QFETCH(bool, secondAsFile);
    QFETCH(bool, firstRefused);
    // Without its entry the held picture ends in the NoNumeral refusal once the gate opens. The
    // entry is erased before the paste, while no reading uses the map.
    if (firstRefused)
        m_readings.erase(GatedWidth);
    const QString path = save(picture(50), "line.png");
    QStringList texts;
    connect(box(), &QLineEdit::textChanged, this, [&texts](const QString &text) { texts << text; });
    QSignalSpy read(window.get(), &TMain_Frm::pictureRead);
    paste(picture(GatedWidth));
    QTRY_VERIFY(m_gate->waitedAt());
    if (secondAsFile)
        window->QuenzarToNumber_EitPictureFile(path);
    else
        paste(picture(50));
    // Opened only after the second picture has been given, so the first reading is sure to end
    // when it has already been replaced.
    m_gate->open();
    QVERIFY(readingEnds());
    QCOMPARE(read.size(), 1);
    QCOMPARE(texts, QStringList{QStringLiteral("〣〤〥")});
    QCOMPARE(result()->text(), QStringLiteral("345"));
    // The first picture was read to its end as well; only its outcome is dropped. Hence two
    // pictures handed over, but one signal and one change of the box.
    QCOMPARE(m_handed.size(), 2);
    QVERIFY(errors.isEmpty());
}

void TestPicture::closeWhileAPictureIsRead_data()
{
    QTest::addColumn<bool>("duringPreview");
    QTest::newRow("idle") << false;
    QTest::newRow("while a preview runs") << true;
}

void TestPicture::closeWhileAPictureIsRead()
{
    // The window closes at once; the reading is dropped, and the window is destroyed once the
    // worker has left the picture, without a crash.
    QFETCH(bool, duringPreview);
    QSignalSpy read(window.get(), &TMain_Frm::pictureRead);
    paste(picture(GatedWidth));
    QTRY_VERIFY(m_gate->waitedAt());
    if (duringPreview) {
        // A range long enough that the preview is still running at its third event point, where
        // the Exit button is clicked from inside it.
        control<QLineEdit>("From_Eit")->setText(QStringLiteral("1"));
        control<QLineEdit>("To_Eit")->setText(QStringLiteral("100000"));
        atRound(3, [this] { control<QPushButton>("Exit_Btn")->click(); });
        QTest::mouseClick(control<QPushButton>("Make_Btn"), Qt::LeftButton);
    } else {
        QTest::mouseClick(control<QPushButton>("Exit_Btn"), Qt::LeftButton);
    }
    QVERIFY(!window->isVisible());
    QVERIFY(!window->pictureReading().busy());
    // Let the worker go a moment after the window is asked to go.
    std::thread opener([gate = m_gate.get()] {
        // The opening has to come from another thread: window.reset() below blocks this one until
        // the worker has left the picture, so nothing after it could open the gate. The delay
        // makes it likely that the destructor is already waiting by then.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        gate->open();
    });
    // Gives a result that had been queued by mistake the chance to land before the checks on the
    // signal and the box.
    QCoreApplication::processEvents();
    QCOMPARE(read.size(), 0);
    // Read before the reset, because the box is destroyed with its window. The spy is a separate
    // object and is checked again afterwards.
    QCOMPARE(box()->text(), QStringLiteral("〡二〣〤〥〦"));
    window.reset();
    opener.join();
    QCOMPARE(read.size(), 0);
    QVERIFY(errors.isEmpty());
}

void TestPicture::pasteAtThePreviewsEventPoint_data()
{
    QTest::addColumn<bool>("throughMenu");
    QTest::newRow("Ctrl+V") << false;
    QTest::newRow("the context menu's paste") << true;
}

void TestPicture::pasteAtThePreviewsEventPoint()
{
    // The paste arrives while a preview processes events; each command runs whole.
    QFETCH(bool, throughMenu);
    control<QLineEdit>("From_Eit")->setText(QStringLiteral("1"));
    control<QLineEdit>("To_Eit")->setText(QStringLiteral("2000"));
    int runningAtPaste = 0;
    bool pasteEnabled = false;
    QSignalSpy read(window.get(), &TMain_Frm::pictureRead);
    // Set before the button is clicked, so it fires when the preview first processes events. A
    // count of 1 for the running commands proves that the paste really came in the middle of the
    // preview.
    QTimer::singleShot(0, window.get(), [&] {
        runningAtPaste = window->runningCommands();
        if (!throughMenu) {
            paste(picture(30));
            return;
        }
        QGuiApplication::clipboard()->setImage(picture(30));
        openMenuAndChoose(QStringLiteral("Ctrl+V"), &pasteEnabled);
    });
    QTest::mouseClick(control<QPushButton>("Make_Btn"), Qt::LeftButton);
    QCOMPARE(runningAtPaste, 1);
    // The flag is set only on the way through the menu, and keeps its starting value of false for
    // Ctrl+V.
    QCOMPARE(pasteEnabled, throughMenu);
    // Counts on a spy made before the preview, and not through readingEnds(): the reading may have
    // ended during the preview already, and a new spy would then wait for a signal that has
    // passed.
    QTRY_COMPARE(read.size(), 1);
    QCOMPARE(box()->text(), QStringLiteral("〡〡〢〣"));
    QCOMPARE(result()->text(), QStringLiteral("1123"));
    const QString memo = control<QPlainTextEdit>("View_Meo")->toPlainText();
    // The first and last lines of the range show that the preview was completed in spite of the
    // paste: 1 is 〡 and 2000 is 〢千.
    QVERIFY(memo.startsWith(QStringLiteral("1 : 〡\n")));
    QVERIFY(memo.endsWith(QStringLiteral("\n2000 : 〢千\n")));
    QVERIFY(errors.isEmpty());
    QCOMPARE(window->runningCommands(), 0);
}

void TestPicture::previewWhileAPictureIsRead_data()
{
    QTest::addColumn<bool>("escape");
    // The reading ends at one of the preview's event points and lands there, whole.
    QTest::newRow("the reading ends meanwhile") << false;
    // Escape at an event point cancels the reading, not the preview.
    QTest::newRow("Escape meanwhile") << true;
}

void TestPicture::previewWhileAPictureIsRead()
{
    QFETCH(bool, escape);
    QSignalSpy read(window.get(), &TMain_Frm::pictureRead);
    paste(picture(GatedWidth));
    QTRY_VERIFY(m_gate->waitedAt());
    control<QLineEdit>("From_Eit")->setText(QStringLiteral("1"));
    control<QLineEdit>("To_Eit")->setText(QStringLiteral("300"));
    // -1 stands for a reading that has not landed, which differs from 0, landed with no command
    // running, and from 1, landed inside the preview.
    int runningAtLanding = -1;
    connect(window.get(), &TMain_Frm::pictureRead, this,
            [&] { runningAtLanding = window->runningCommands(); });
    // Runs at the preview's second event point. The gate is opened in both rows, so the worker is
    // free again before the test goes on, and readingEnds() runs a loop nested in the preview for
    // the result to land in.
    atRound(2, [&] {
        if (escape)
            QTest::keyClick(box(), Qt::Key_Escape);
        m_gate->open();
        // This event point waits for the reading, so that it lands inside the preview.
        if (!escape)
            QVERIFY(readingEnds());
    });
    QTest::mouseClick(control<QPushButton>("Make_Btn"), Qt::LeftButton);
    const QString memo = control<QPlainTextEdit>("View_Meo")->toPlainText();
    QVERIFY(memo.startsWith(QStringLiteral("1 : 〡\n")));
    QVERIFY(memo.endsWith(QStringLiteral("\n300 : 〣百\n")));
    if (escape) {
        // The worker's dropped result would land before the next picture's.
        paste(picture(30));
        QVERIFY(readingEnds());
        QCOMPARE(read.size(), 1);
        QCOMPARE(box()->text(), QStringLiteral("〡〡〢〣"));
    } else {
        QCOMPARE(read.size(), 1);
        // Landed inside the preview, it ran whole there.
        QCOMPARE(runningAtLanding, 1);
        QCOMPARE(box()->text(), QStringLiteral("〢〤〦〨"));
        QCOMPARE(result()->text(), QStringLiteral("2468"));
    }
    QVERIFY(errors.isEmpty());
    QCOMPARE(window->runningCommands(), 0);
}

void TestPicture::pasteWhileTheDialogIsOpen()
{
    // A picture pasted while the dialog is up is read meanwhile; the file chosen then
    // replaces it.
    const QString path = save(picture(50), "line.png");
    QString pastedText;
    // Runs in place of the dialog, inside the menu's loop. It pastes, waits for that reading to
    // land and notes the text before it returns the file, so the first reading is seen complete
    // before the second replaces it.
    PictureDialog::SetRunner([&](const PictureDialog &) -> std::optional<QString> {
        paste(picture(30));
        if (readingEnds())
            pastedText = box()->text();
        return path;
    });
    QString firstText;
    openMenuAndChooseFirst(&firstText);
    // Waits for the chosen file. The pasted picture's signal was used up by the wait inside the
    // runner.
    QVERIFY(readingEnds());
    QCOMPARE(pastedText, QStringLiteral("〡〡〢〣"));
    QCOMPARE(box()->text(), QStringLiteral("〣〤〥"));
    QCOMPARE(result()->text(), QStringLiteral("345"));
    QCOMPARE(m_handed.size(), 2);
    QVERIFY(errors.isEmpty());
    QCOMPARE(window->runningCommands(), 0);
}

void TestPicture::theLineModelReadsALedgerLine_data()
{
    QTest::addColumn<bool>("asFile");
    QTest::newRow("pasted") << false;
    QTest::newRow("its file") << true;
}

void TestPicture::theLineModelReadsALedgerLine()
{
    QFETCH(bool, asFile);
    // Read with the models.
    makeWindow();
    // The picture, its digits and its glyphs come in as macros and have to describe the same line.
    const QString path = QStringLiteral(QUENZAR_TEST_LINE_PICTURE);
    if (asFile) {
        window->QuenzarToNumber_EitPictureFile(path);
    } else {
        // Qt decodes the picture here, while the other row leaves the file to the window's own
        // decoding. Both ways have to give the same digits.
        const QImage line(path);
        QVERIFY(!line.isNull());
        paste(line);
    }
    QVERIFY(readingEnds());
    QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).text));
    QCOMPARE(result()->text(), QStringLiteral(QUENZAR_TEST_LINE_DIGITS));
    // Each digit's glyph, with no horizontal forms.
    QCOMPARE(box()->text(), QStringLiteral(QUENZAR_TEST_LINE_GLYPHS));
}

// With its file nowhere, the model's refusal names the file and every folder looked in, as it
// stands (markup in a folder's name included); once the file is back, the next picture loads it.
void TestPicture::aMissingModelIsNamed()
{
    // Read with the models, in a window that shows a result already.
    makeWindow();
    result()->setText(QStringLiteral("earlier"));
    // Kept so that it can be put back. qgetenv() gives an empty array when the variable isn't set,
    // which the end of the test uses to tell whether a folder with the model is known.
    const QByteArray found = qgetenv("QUENZAR_MODEL_DIR");
    const QString empty = m_dir->filePath("<b>models</b>");
    // The folder is created, so what fails is the search for the file inside an existing folder.
    // Its name has markup in it, which has to appear unchanged in the message.
    QVERIFY(QDir().mkpath(empty));
    qputenv("QUENZAR_MODEL_DIR", QFile::encodeName(empty));
    const QString path = QStringLiteral(QUENZAR_TEST_LINE_PICTURE);
    window->QuenzarToNumber_EitPictureFile(path);
    QVERIFY(readingEnds());
    // Put back before the checks on the message, since a failed or skipped check leaves the
    // function and later tests would inherit the empty folder.
    qputenv("QUENZAR_MODEL_DIR", found);
    if (errors.isEmpty())
        QSKIP("the model is installed on this machine, where the window looks last");
    QCOMPARE(errors.size(), 1);
    // The folder from the variable is the first one named, and the comma after it says that more
    // follow. The check on the ending covers the last folder, so the ones between are left open.
    const QString expected = QFileInfo(path).fileName() +
                             QStringLiteral("：無法載入辨識模型：「suzhou-lines.onnx is in none of "
                                            "the folders looked in: ") +
                             empty + QStringLiteral(", ");
    QVERIFY2(errors[0].text.startsWith(expected), qPrintable(errors[0].text));
    QVERIFY(errors[0].text.endsWith(QStringLiteral("/quenzar/models」。")));
    QCOMPARE(result()->text(), QStringLiteral("earlier"));
    // Without a folder set beforehand there is nowhere the model is known to be, so the second
    // half can't be tried.
    if (found.isEmpty())
        return;
    // The same window is used again: the failed load must not be remembered, and the number of
    // errors stays at one.
    window->QuenzarToNumber_EitPictureFile(path);
    QVERIFY(readingEnds());
    QCOMPARE(errors.size(), 1);
    QCOMPARE(result()->text(), QStringLiteral(QUENZAR_TEST_LINE_DIGITS));
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestPicture)
#include "tst_picture.moc"
