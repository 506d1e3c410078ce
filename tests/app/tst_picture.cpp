// SPDX-License-Identifier: MIT
#include "PictureInput.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QImageWriter>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <map>

using quenzar::recognition::Glyph;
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
    int firstSample = -1;
};

// A reading of @p digits, each glyph as sure as its entry in @p confidences (0.99 past them).
Reading reading(const std::string &digits, const QList<float> &confidences = {})
{
    Reading result;
    result.digits = digits;
    for (std::size_t i = 0; i < digits.size(); ++i)
        result.glyphs.push_back(
            {digits[i] - '0', confidences.value(qsizetype(i), 0.99f), {int(i) * 10, 0, 10, 20}});
    return result;
}

// A picture the reader tells apart from others by its width.
QImage picture(int width, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, 20, format);
    image.fill(Qt::white);
    return image;
}

} // namespace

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
    void failuresAreShownAndChangeNothing_data();
    void failuresAreShownAndChangeNothing();
    void pasteAtThePreviewsEventPoint_data();
    void pasteAtThePreviewsEventPoint();
    void pasteWhileTheDialogIsOpen();
    void theLineModelReadsALedgerLine();

private:
    QLineEdit *box() const { return control<QLineEdit>("QuenzarToNumber_Eit"); }
    QLineEdit *result() const { return control<QLineEdit>("QuenzarToNumber1_Eit"); }
    QString save(const QImage &image, const QString &name);
    void paste(const QImage &image);
    void openMenuAndChooseFirst(QString *firstText);
    void openMenuAndChoose(const QString &keys, bool *enabled);

    std::unique_ptr<QTemporaryDir> m_dir;
    // The reading given for a picture of each width, and what the reader was handed.
    std::map<int, Reading> m_readings;
    QList<Handed> m_handed;
};

void TestPicture::init()
{
    setUp();
    m_dir = std::make_unique<QTemporaryDir>();
    m_handed.clear();
    m_readings = {{30, reading("1123")}, {40, reading("1807097")}, {50, reading("345")}};
    TMain_Frm::SetPixelReader([this](const PixelView &pixels) {
        m_handed.append({pixels.width, pixels.height, pixels.channels, pixels.data[0]});
        const auto found = m_readings.find(pixels.width);
        if (found == m_readings.end())
            throw RecognitionError(quenzar::recognition::PictureFault::NoNumeral);
        return found->second;
    });
    box()->setText(QStringLiteral("〡二〣〤〥〦"));
    result()->setText(QStringLiteral("earlier"));
}

void TestPicture::cleanup()
{
    TMain_Frm::SetPixelReader({});
    PictureDialog::SetRunner({});
    QGuiApplication::clipboard()->clear();
    m_dir.reset();
    tearDown();
}

QString TestPicture::save(const QImage &image, const QString &name)
{
    const QString path = m_dir->filePath(name);
    if (!image.save(path))
        qWarning("cannot save %s", qPrintable(path));
    return path;
}

void TestPicture::paste(const QImage &image)
{
    QGuiApplication::clipboard()->setImage(image);
    box()->setFocus();
    QTest::keyClick(box(), Qt::Key_V, Qt::ControlModifier);
}

void TestPicture::pasteOfAPicture_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("glyphs");
    QTest::addColumn<QString>("digits");

    // The box gets each digit's glyph as it stands, zero as 〇, and no horizontal forms.
    QTest::newRow("a run of 1, 2, 3") << 30 << QStringLiteral("〡〡〢〣") << "1123";
    QTest::newRow("zeros") << 40 << QStringLiteral("〡〨〇〧〇〩〧") << "1807097";
}

void TestPicture::pasteOfAPicture()
{
    QFETCH(int, width);
    QFETCH(QString, glyphs);
    QFETCH(QString, digits);
    paste(picture(width));
    QCOMPARE(box()->text(), glyphs);
    QCOMPARE(result()->text(), digits);
    QCOMPARE(box()->selectedText(), QString());
    QVERIFY(errors.isEmpty());
    QCOMPARE(m_handed.size(), 1);
    QCOMPARE(m_handed[0].width, width);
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
    auto *data = new QMimeData;
    data->setText(QStringLiteral("〤十"));
    if (withPicture)
        data->setImageData(picture(30));
    QGuiApplication::clipboard()->setMimeData(data);
    box()->clear();
    box()->setFocus();
    QTest::keyClick(box(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box()->text(), QStringLiteral("〤十"));
    QCOMPARE(result()->text(), QStringLiteral("earlier"));
    QVERIFY(m_handed.isEmpty());
}

void TestPicture::dropOfAFileOrAPicture_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("channels");

    QTest::newRow("PNG file") << "png" << 4;
    QTest::newRow("gray PNG file") << "gray" << 1;
    QTest::newRow("JPEG file") << "jpg" << 4;
    // A camera held sideways stores its picture turned, and says so in its Exif block.
    QTest::newRow("JPEG file stored turned") << "turned" << 4;
    QTest::newRow("WebP file") << "webp" << 4;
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
        stored.fill(Qt::white);
        const QString path = m_dir->filePath("turned.jpg");
        QImageWriter writer(path);
        writer.setTransformation(QImageIOHandler::TransformationRotate90);
        QVERIFY(writer.write(stored));
        data->setUrls({QUrl::fromLocalFile(path)});
    } else {
        const QImage image =
            picture(40, kind == "gray" ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
        const QString path = save(image, "line." + (kind == "gray" ? QStringLiteral("png") : kind));
        data->setUrls({QUrl::fromLocalFile(path)});
    }
    const QPoint where = box()->rect().center();
    QDragEnterEvent enter(where, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(where), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box(), &drop);
    QVERIFY(drop.isAccepted());
    // The reading waits until the drop has ended.
    QCOMPARE(box()->text(), QStringLiteral("〡二〣〤〥〦"));
    QTRY_COMPARE(box()->text(), QStringLiteral("〡〨〇〧〇〩〧"));
    QCOMPARE(result()->text(), QStringLiteral("1807097"));
    QCOMPARE(m_handed.size(), 1);
    QCOMPARE(m_handed[0].channels, channels);
    QVERIFY(errors.isEmpty());
    delete data;
}

void TestPicture::openMenuAndChooseFirst(QString *firstText)
{
    // The menu runs its own loop: its first entry is chosen from inside it, as with the keys.
    QTimer::singleShot(0, window.get(), [firstText] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        QAction *first = menu->actions().value(0);
        *firstText = first ? first->text() : QString();
        menu->setActiveAction(first);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, box()->rect().center(),
                            box()->mapToGlobal(box()->rect().center()));
    QApplication::sendEvent(box(), &event);
}

void TestPicture::openMenuAndChoose(const QString &keys, bool *enabled)
{
    QTimer::singleShot(0, window.get(), [keys, enabled] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QAction *action = nullptr;
        for (QAction *entry : menu ? menu->actions() : QList<QAction *>()) {
            if (entry->text().endsWith(u'\t' + keys))
                action = entry;
        }
        *enabled = action && action->isEnabled();
        if (!menu)
            return;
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
    box()->end(false);
    bool pasteEnabled = false;
    // The entry that shows the paste keys.
    openMenuAndChoose(QStringLiteral("Ctrl+V"), &pasteEnabled);
    QCOMPARE(pasteEnabled, enabled);
    QCOMPARE(box()->text(), glyphs);
    QCOMPARE(result()->text(), digits);
    QCOMPARE(m_handed.size(), withText || readOnly ? 0 : 1);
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
    QVERIFY(filter.contains("*.png") && filter.contains("*.jpg") && filter.contains("*.webp"));
    QCOMPARE(box()->text(), cancel ? QStringLiteral("〡二〣〤〥〦") : QStringLiteral("〣〤〥"));
    QCOMPARE(result()->text(), cancel ? QStringLiteral("earlier") : QStringLiteral("345"));
    QCOMPARE(window->pictureDialog().fileName(), cancel ? QString() : path);
    QVERIFY(errors.isEmpty());
}

void TestPicture::doubtfulGlyphsAreSelected_data()
{
    QTest::addColumn<QList<float>>("confidences");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("selected");

    using Confidences = QList<float>;
    QTest::newRow("all sure") << Confidences{} << -1 << QString();
    QTest::newRow("at the threshold") << Confidences{0.9f, 0.9f} << -1 << QString();
    QTest::newRow("one") << Confidences{0.99f, 0.99f, 0.5f} << 2 << QStringLiteral("〇");
    QTest::newRow("the first") << Confidences{0.1f} << 0 << QStringLiteral("〡");
    QTest::newRow("the last") << Confidences{1, 1, 1, 1, 1, 1, 0.89f} << 6 << QStringLiteral("〧");
    // A line box shows one selection: from the first doubtful glyph to the last.
    QTest::newRow("two apart") << Confidences{0.99f, 0.3f, 0.99f, 0.99f, 0.8f} << 1
                               << QStringLiteral("〨〇〧〇");
    QTest::newRow("all") << Confidences{0, 0, 0, 0, 0, 0, 0} << 0
                         << QStringLiteral("〡〨〇〧〇〩〧");
}

void TestPicture::doubtfulGlyphsAreSelected()
{
    QFETCH(QList<float>, confidences);
    QFETCH(int, start);
    QFETCH(QString, selected);
    m_readings[40] = reading("1807097", confidences);
    paste(picture(40));
    QCOMPARE(box()->text(), QStringLiteral("〡〨〇〧〇〩〧"));
    QCOMPARE(box()->selectionStart(), start);
    QCOMPARE(box()->selectedText(), selected);
    QVERIFY(box()->hasFocus());
    QCOMPARE(result()->text(), QStringLiteral("1807097"));
}

void TestPicture::failuresAreShownAndChangeNothing_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");

    QTest::newRow("missing") << "missing.png"
                             << "missing.png: No such file or directory.";
    QTest::newRow("empty") << "empty.png"
                           << "empty.png: the file is empty.";
    QTest::newRow("text") << "text.png"
                          << "text.png: not a picture that can be read: PNG, JPEG and WebP files "
                             "are read.";
    QTest::newRow("no numeral") << "white.png"
                                << "no numeral found in the picture.";
    QTest::newRow("over 40 megapixels")
        << "large.png"
        << "large.png: the picture is 8000 × 5001 pixels, over the limit of 40,000,000 pixels.";
    QTest::newRow("markup in the name")
        << "<b>x<i>.png"
        << "<b>x<i>.png: not a picture that can be read: PNG, JPEG and WebP "
           "files are read.";
}

void TestPicture::failuresAreShownAndChangeNothing()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    const auto write = [this](const QString &name, const QByteArray &bytes) {
        QFile out(m_dir->filePath(name));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    };
    write("empty.png", {});
    write("text.png", "〡二〣\n");
    write("<b>x<i>.png", "<b>x</b>");
    save(picture(77), "white.png");
    // A PNG that declares 8000 × 5001 pixels and holds none.
    write("large.png", QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200001f4000001389"
                                           "0806000000f7b688fc0000000449444154789c03009b8c7d"
                                           "230000000049454e44ae426082"));
    const QString path = m_dir->filePath(file);
    window->QuenzarToNumber_EitPictureFile(path);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0].text, message);
    QCOMPARE(box()->text(), QStringLiteral("〡二〣〤〥〦"));
    QCOMPARE(result()->text(), QStringLiteral("earlier"));
    QCOMPARE(window->runningCommands(), 0);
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
    QCOMPARE(pasteEnabled, throughMenu);
    QCOMPARE(box()->text(), QStringLiteral("〡〡〢〣"));
    QCOMPARE(result()->text(), QStringLiteral("1123"));
    const QString memo = control<QPlainTextEdit>("View_Meo")->toPlainText();
    QVERIFY(memo.startsWith(QStringLiteral("1 : 〡\n")));
    QVERIFY(memo.endsWith(QStringLiteral("\n2000 : 〢千\n")));
    QVERIFY(errors.isEmpty());
    QCOMPARE(window->runningCommands(), 0);
}

void TestPicture::pasteWhileTheDialogIsOpen()
{
    // A picture pasted while the dialog is up is read first; the file chosen then replaces it.
    const QString path = save(picture(50), "line.png");
    QString pastedText;
    PictureDialog::SetRunner([&](const PictureDialog &) -> std::optional<QString> {
        paste(picture(30));
        pastedText = box()->text();
        return path;
    });
    QString firstText;
    openMenuAndChooseFirst(&firstText);
    QCOMPARE(pastedText, QStringLiteral("〡〡〢〣"));
    QCOMPARE(box()->text(), QStringLiteral("〣〤〥"));
    QCOMPARE(result()->text(), QStringLiteral("345"));
    QCOMPARE(m_handed.size(), 2);
    QVERIFY(errors.isEmpty());
    QCOMPARE(window->runningCommands(), 0);
}

void TestPicture::theLineModelReadsALedgerLine()
{
    TMain_Frm::SetPixelReader({});
    const QImage line(QStringLiteral(QUENZAR_TEST_LINE_PICTURE));
    QVERIFY(!line.isNull());
    paste(line);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).text));
    QCOMPARE(result()->text(), QStringLiteral(QUENZAR_TEST_LINE_DIGITS));
    // Each digit's glyph, with no horizontal forms.
    QCOMPARE(box()->text(), QStringLiteral(QUENZAR_TEST_LINE_GLYPHS));
}

QTEST_MAIN(TestPicture)
#include "tst_picture.moc"
