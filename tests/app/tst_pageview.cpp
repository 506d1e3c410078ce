// SPDX-License-Identifier: MIT
#include "Gate.h"
#include "PageSave.h"
#include "PageView.h"
#include "PictureDialog.h"
#include "PictureMessages.h"
#include "Startup.h"
#include "WindowFixture.h"
#include "WrittenAmount.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QToolBar>
#include <QXmlStreamReader>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

using quenzar::recognition::Box;
using quenzar::recognition::PageAmount;
using quenzar::recognition::PageProgress;
using quenzar::recognition::PageReading;
using quenzar::recognition::PageReadingCancelled;
using quenzar::recognition::PictureFault;
using quenzar::recognition::PictureKind;
using quenzar::recognition::PixelView;
using quenzar::recognition::Reading;
using quenzar::recognition::RecognitionError;

// Drives the page view of the main window from end to end with Qt Test: pictures come in by paste,
// drop, menu or command line, and the rows, outlines, files and undo steps that result are
// compared. For most of this, init() installs fake readers that pick their answer by the picture's
// width, while two gates let a test hold a reading halfway. Tests reach a view through the
// window's pageOpened signal, usually by openPage(), and then act on it with real keys and drags.
// Static hooks stand in for dialogs and questions; cleanup() opens the gates, drains the thread
// pool and clears those hooks, in that order. The last tests use the real models, two of them when
// environment variables name their folder or page.
Q_DECLARE_METATYPE(PageView::CloseAnswer)

namespace {

// Builds a digit row as a reader would give it, splitting the box evenly among its digits. With
// "153" over a box 150 wide, the glyphs are 50 wide and start at x, x+50 and x+100. The division
// is an integer one, so a remainder is left over at the right edge.
Reading reading(const std::string &digits, const QList<float> &confidences, const Box &box)
{
    Reading result;
    result.digits = digits;
    result.lineConfidence = 0.99f;
    // The floor of 1 keeps an empty digit string from dividing by zero; the loop below then adds
    // no glyph.
    const int width = box.width / std::max<int>(1, int(digits.size()));
    for (std::size_t i = 0; i < digits.size(); ++i)
        result.glyphs.push_back({digits[i] - '0',
                                 confidences.value(qsizetype(i), 0.99f),
                                 {box.x + int(i) * width, box.y, width, box.height}});
    // Confidences not given count as 0.99, so an empty list means a row of sure glyphs and {0.99,
    // 0.5, 0.99} puts the doubt on the second digit alone.
    return result;
}

// Builds one amount of a page, with its place row directly below the digits. The value is passed
// in and not worked out here, so it has to agree with the digits and the place row: "4022" over 十元
// is 40.22, as the 4 stands in the tens.
PageAmount amount(const std::string &digits, const QList<float> &confidences, Box box,
                  std::u16string placeRow, std::string value, std::u16string unit)
{
    PageAmount found;
    found.reading = reading(digits, confidences, box);
    found.box = box;
    // The place box begins 5 pixels under the digits: for the digit box 50,50,200,40 it is
    // 50,95,40,30, so both rows together reach down to y 125. The resize case of
    // eachEditUndoneAndRedone() grabs the corner at 250,125 and depends on these numbers.
    if (!placeRow.empty())
        found.placeBox = Box{box.x, box.y + box.height + 5, 40, 30};
    found.placeRow = placeRow;
    // Cuts the unit off the end: 十元 with the unit 元 leaves 十. The unit must be the tail of the
    // place row, or both empty, since a unit longer than the row would make the subtraction wrap
    // round.
    found.place = placeRow.substr(0, placeRow.size() - unit.size());
    found.unit = unit;
    found.value = value;
    found.placeConfidence = placeRow.empty() ? 0.f : 0.95f;
    found.digitsConfidence = found.reading.confidence();
    found.confidence = found.reading.confidence();
    return found;
}

// The page of three amounts: one sure, one with a doubtful glyph, one with no place row.
PageReading threeAmounts(int width, int height)
{
    // The boxes are fixed whatever the size given, so a picture has to be at least 250 wide and
    // 390 high to hold the three of them. They run down the page at y 50, 200 and 350, and the
    // tests on row order rely on these gaps.
    PageReading page{width, height, quenzar::recognition::PageLayout::Lines, {}};
    page.amounts = {amount("4022", {}, {50, 50, 200, 40}, u"十元", "40.22", u"元"),
                    amount("153", {0.99f, 0.5f, 0.99f}, {50, 200, 150, 40}, u"百兩", "153", u"兩"),
                    amount("78", {}, {50, 350, 100, 40}, u"", "", u"")};
    return page;
}

QImage blank(int width, int height)
{
    // A plain white picture is enough, as the fake reader looks at its width and not at its
    // pixels. Two pictures of equal size are therefore identical in content, which the autosave
    // tests use to get the same page again.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// The pictures the fake page reader tells apart by their width.
constexpr int PageWidth = 800;      // three amounts
// These widths are the case labels of the switch in init(), so they have to differ from each
// other. A height is free to vary: 600 and 601 give the same amounts from different pictures.
constexpr int LineWidth = 600;      // a cut line of one amount
constexpr int EmptyPageWidth = 700; // no amount, and large: an empty page
constexpr int SmallWidth = 200;     // a cut line of no amount: nothing read
constexpr int GatedWidth = 900;     // three amounts, once the gate opens
// Read in up to 20000 steps of at least 1 ms, so about 20 seconds pass before this reading would
// end unasked. That leaves ample time for Escape to arrive in the middle.
constexpr int CancelWidth = 950;    // asks to go on until told to stop
constexpr int LargeWidth = 3872;    // 10 megapixels, read slowly with its progress

// Puts the rows in page order into one string, so that a single comparison covers count, order and
// content. Fields are split by a bar and rows by a semicolon; an amount of digits 78 and no place
// row reads "78|||".
QString rowsOf(const PageAmountsModel &model)
{
    QStringList rows;
    for (const PageRow &row : model.rows())
        rows.append(row.digits + u'|' + row.placeRow + u'|' + row.value + u'|' + row.unit);
    return rows.join(u';');
}

} // namespace

// Qt Test runs the private slots in the order declared, with init() before and cleanup() after
// each of them and each of their data rows. A slot named with the ending _data fills the table for
// the slot it is named after. The window, the caught error messages and the access to controls
// come from the fixture.
class TestPageView : public QObject, WindowFixture
{
    Q_OBJECT

private slots:
    // Being named init and cleanup is what makes Qt Test call these two around the tests; as
    // ordinary tests they would be listed and counted.
    void init();
    void cleanup();

    void whatAPictureOpens_data();
    void whatAPictureOpens();
    void everyWayInOpensAView_data();
    void everyWayInOpensAView();
    void commandLinePictures_data();
    void commandLinePictures();
    void rowAndBoxPickEachOther();
    void doubtfulAmountsAreToldApart();
    void aDigitRowDoubtfulAsAWhole();
    void editsWorkOutTheValue_data();
    void editsWorkOutTheValue();
    void editingWithTheKeyboard_data();
    void editingWithTheKeyboard();
    void drawnRectangleAddsAnAmount();
    void rectanglesDrawnWhileOneIsRead();
    void deleteUndoRedo();
    void saving_data();
    void saving();
    void copyGivesTabSeparatedRows();
    void closingWithCorrections_data();
    void closingWithCorrections();
    void aViewGoneWhileAskedToSave();
    void aCropReadWhileAskingOrSaving_data();
    void aCropReadWhileAskingOrSaving();
    void theWindowAnswersWhileALargePageIsRead();
    void aSecondPictureOrACloseDuringAReading_data();
    void aSecondPictureOrACloseDuringAReading();
    void escapeStopsThePageReader();
    void theRealReaderOpensAPage();

    void doubtfulKeys_data();
    void doubtfulKeys();
    void confirmClearsDoubt();
    void eachEditUndoneAndRedone_data();
    void eachEditUndoneAndRedone();
    void typingDigitsThenTabToThePlace();
    void keysListedOnce();
    void redoStaysPut();
    void englishUnderAnEnglishLocale();
    void labelsDoNotOverlap_data();
    void labelsDoNotOverlap();
    void thePictureFollowsTheSelection();
    void autosaveOfferedBack_data();
    void autosaveOfferedBack();
    void aCommandWhileAskedToTakeBack_data();
    void aCommandWhileAskedToTakeBack();
    void commandsWhileAnEditIsOpen_data();
    void commandsWhileAnEditIsOpen();
    void keysToCorrectAPage();
    void aSavedPageOpensAgain_data();
    void aSavedPageOpensAgain();
    void savedInAnotherFolder_data();
    void savedInAnotherFolder();
    // Skips itself unless an environment variable names a folder, so an ordinary run writes no
    // pictures.
    void screenshots();
    // Skips itself unless an environment variable names a page read by hand.
    void keysForALedgerPage();

private:
    // The input that pictures are pasted into or dropped on, and which receives the digits of a
    // cut line. It is looked up on each call, so it stays right after a test has made another
    // window.
    QLineEdit *box() const { return control<QLineEdit>("QuenzarToNumber_Eit"); }
    void paste(const QImage &image);
    // Pastes a blank picture and returns the view it opens, or null after a timeout; callers check
    // for null before going on. The default picture gives the three amounts. The view stays among
    // the window's views and is not the caller's to free, though some tests delete it on purpose
    // to act out a crash.
    PageView *openPage(int width = PageWidth, int height = 600);
    // The area is in picture pixels, not screen pixels. The canvas is left at a zoom of 1 and
    // centred on the area, so a test that needs another zoom sets it again afterwards.
    void drag(PageView *view, const QRectF &area, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    /// Types @p keys into whatever has the keys, one at a time, counting them in m_keys.
    void press(const QKeySequence &keys);
    void type(const QString &text);
    // Counts presses, not characters shown: a sequence with its modifiers is one, and so is each
    // character typed. The two tests that measure the work of correcting a page set it back to 0
    // first.
    int m_keys = 0;

    // A fresh folder per test for pictures and saved pages; the path of a file in it is what the
    // dialog hooks hand back.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Holds back the page reading of a picture GatedWidth wide until a test opens it. The reader
    // keeps a bare pointer to it, so the gate has to outlive the readings, and cleanup() waits for
    // the pool for that reason.
    std::unique_ptr<Gate> m_gate;
    // The same for rectangles: it holds back one 61 pixels wide and lets the others through.
    std::unique_ptr<Gate> m_cropGate;
    // Set in a worker thread and polled from the test's thread, hence atomic. It tells that the
    // reader itself was refused, which is more than the window merely dropping its result.
    std::atomic<bool> m_progressRefused{false};
    // Counts the page readings begun, not those finished, since the reader raises it before doing
    // anything else.
    std::atomic<int> m_pagesRead{0};
    // Guarded by m_cropsMutex while readers append to it. drawnRectangleAddsAnAmount() looks at it
    // after cropRead has come, when the one reading has already added its size.
    QList<QSize> m_crops; // the sizes of the rectangles read, in the pool's threads
    std::mutex m_cropsMutex;
    QList<QString> m_saved;
};

// Gives each test the same start: empty autosave folder, Chinese words, closed gates, zeroed
// counters and fake readers. setUp() comes last, once everything the readers refer to is in place.
void TestPageView::init()
{
    // A signal spy stores the arguments of pageOpened as variants, so the pointer type has to be
    // known to the meta-type system before the tests take it out again.
    qRegisterMetaType<PageView *>();
    // Autosaves go to a folder of the tests' own, emptied before each test.
    QStandardPaths::setTestModeEnabled(true);
    // Test mode must be on before this path is asked for, or the user's own corrections would be
    // the ones removed. Without the emptying, an autosave left by one test would be offered to the
    // next, as both open the same blank picture.
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
         QStringLiteral("/corrections"))
        .removeRecursively();
    // Pins the language, since the tests compare whole Chinese texts and would otherwise depend on
    // the machine's locale. cleanup() gives the choice back with nullopt.
    PageWords::SetEnglish(false);
    m_dir = std::make_unique<QTemporaryDir>();
    m_gate = std::make_unique<Gate>();
    // A separate gate from the page's, so that a page opens freely while the reading of a
    // rectangle on it is held.
    m_cropGate = std::make_unique<Gate>();
    m_progressRefused = false;
    m_pagesRead = 0;
    m_crops.clear();
    Readers readers;
    // Runs outside the window's thread. The gate is captured as a pointer taken now, so the lambda
    // goes on using this test's gate and not whatever m_gate holds later.
    readers.page = [this, gate = m_gate.get()](const PixelView &pixels,
                                               const PageProgress &progress) {
        // Raised before the switch, so a count of 1 proves that the reader has started even when
        // it then waits at a gate or loops for seconds.
        ++m_pagesRead;
        // The width alone picks the outcome, and width and height are passed on as the size of the
        // page read.
        switch (pixels.width) {
        case PageWidth:
            return threeAmounts(pixels.width, pixels.height);
        case GatedWidth:
            // Blocks the worker until the test opens the gate; a test sees that the reading has
            // got this far through waitedAt().
            gate->pass();
            return threeAmounts(pixels.width, pixels.height);
        case LineWidth: {
            // Marked as a cut line, which is what sends its digits to the input box instead of a
            // view. The digits 2468 show up there as 〢〤〦〨.
            PageReading line{pixels.width, pixels.height, {}, {}, PictureKind::Line};
            line.amounts = {amount("2468", {}, {10, 5, 560, 60}, u"", "", u"")};
            return line;
        }
        case CancelWidth:
            for (int i = 0; i < 20000; ++i) {
                // A false answer from the callback is how the window tells a reader to stop;
                // throwing the cancelled error is how the reader obeys. The flag is set first so
                // that the test can see the refusal.
                if (!progress(std::size_t(i), 20000)) {
                    m_progressRefused = true;
                    throw PageReadingCancelled();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Reached when nobody asked to stop in all 20000 steps; the test for Escape has failed
            // by then, as its waits are much shorter.
            return PageReading{};
        case LargeWidth:
            // 40 steps of 40 ms make about 1.6 seconds, long enough for the progress box to appear
            // and for its value to be seen rising. The total of 40 is what the box should take as
            // its maximum.
            for (int i = 0; i < 40; ++i) {
                if (!progress(std::size_t(i), 40))
                    throw PageReadingCancelled();
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
            }
            return threeAmounts(pixels.width, pixels.height);
        case SmallWidth:
            // A cut line without an amount: there is neither a page to show nor digits for the
            // box, so the window reports an error. The default case below differs in not being
            // marked as a line, and opens as a page of no rows.
            return PageReading{pixels.width, pixels.height, {}, {}, PictureKind::Line};
        default:
            return PageReading{pixels.width, pixels.height, {}, {}};
        }
    };
    // Stands in for the reading of a drawn rectangle. The crop's size picks the result: 61 wide
    // waits at the gate and gives 9, less than 10 high finds no numeral, and other sizes give 56.
    readers.crop = [this, gate = m_cropGate.get()](const PixelView &pixels) {
        {
            // The inner block ends the lock before the gate. If it were held across the wait, a
            // second rectangle could not note its size, and the test that reads one while another
            // is held would hang.
            const std::lock_guard lock(m_cropsMutex);
            m_crops.append(QSize(pixels.width, pixels.height));
        }
        // The width has to arrive as exactly 61, which is why drag() shows the picture one to one;
        // a pixel more or less and the reading would not wait.
        if (pixels.width == 61)
            gate->pass();
        // Checked after the size was noted, so a rectangle in which nothing is read still counts
        // among the crops. The view is expected to answer with an empty row to fill in.
        if (pixels.height < 10)
            throw RecognitionError(PictureFault::NoNumeral);
        // The box is given within the crop, from 0,0; the view has to shift it to the rectangle's
        // place on the page.
        return reading(pixels.width == 61 ? "9" : "56", {}, {0, 0, pixels.width, pixels.height});
    };
    // Hands the readers over to the fixture, which prepares the window with them.
    setUp(std::move(readers));
}

// Runs after a failed test too, so it can't assume that a test opened its gates or cleared its
// hooks. The order counts: gates, pool, hooks, window and then the folder.
void TestPageView::cleanup()
{
    // Both gates have to open before the wait below. A reader still standing at one would never
    // return, and waitForDone() without a time limit would wait with it.
    m_gate->open();
    m_cropGate->open();
    // The readers use this object's gates, counters and crop list, so they have to be done before
    // the next init() replaces or clears them.
    QThreadPool::globalInstance()->waitForDone();
    // The hooks are static and hold lambdas that capture a test's local variables by reference.
    // Left in place, they would be called in a later test with references to variables that are
    // gone.
    PageView::SetCloseQuestion({});
    PageView::SetRestoreQuestion({});
    PageView::SetOpenRunner({});
    PageWords::SetEnglish(std::nullopt);
    SaveDialog::SetRunner({});
    PictureDialog::SetRunner({});
    QGuiApplication::clipboard()->clear();
    // The window goes before the folder, as its views may still have files there in use.
    tearDown();
    m_dir.reset();
}

// Goes through the clipboard and Ctrl+V and not through a direct call, so the box's own handling
// of a pasted picture is tested as well. It moves the focus to the box, which also ends an edit
// open in a view.
void TestPageView::paste(const QImage &image)
{
    QGuiApplication::clipboard()->setImage(image);
    box()->setFocus();
    QTest::keyClick(box(), Qt::Key_V, Qt::ControlModifier);
}

PageView *TestPageView::openPage(int width, int height)
{
    // The spy has to exist before the paste; a signal sent earlier would be lost to it.
    QSignalSpy opened(window.get(), &TMain_Frm::pageOpened);
    paste(blank(width, height));
    if (!opened.wait(20000))
        return nullptr;
    auto *view = opened.first().first().value<PageView *>();
    // Keys and focus checks need an active window, so the tests that type into the view depend on
    // this wait.
    if (!QTest::qWaitForWindowActive(view))
        return nullptr;
    return view;
}

// Where the application sends a key: to an open popup (a completer's list), else to the focus.
static QWidget *keyTarget()
{
    if (QWidget *popup = QApplication::activePopupWidget())
        return popup;
    return QApplication::focusWidget();
}

void TestPageView::press(const QKeySequence &keys)
{
    // Counted before the key is sent. A failed check in a helper returns from the helper alone,
    // and the calling test goes on until a check of its own.
    ++m_keys;
    QWidget *target = keyTarget();
    QVERIFY(target);
    QTest::keySequence(target, keys);
    // What a key posts (an editor's commit) is done before the next key, as the loop does it.
    QCoreApplication::processEvents();
}

void TestPageView::type(const QString &text)
{
    for (const QChar c : text) {
        // One key per character, whether it is ASCII or not: 十元 counts as two, while the keys an
        // input method would take to produce them are not counted.
        ++m_keys;
        // Asked anew for each character, because the first one typed on a table cell opens an
        // editor and the rest have to go there.
        QWidget *target = keyTarget();
        QVERIFY(target);
        // A character with no key of its own comes as an input method gives it: a key event
        // with its text.
        if (c.unicode() < 128)
            QTest::keyClicks(target, QString(c));
        else
            QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Drags over @p area of the picture, in its pixels, shown one to one around it.
void TestPageView::drag(PageView *view, const QRectF &area, Qt::KeyboardModifiers modifiers)
{
    PageCanvas *canvas = view->canvas();
    // At a zoom of 1 a scene pixel is a screen pixel, so the rectangle comes out in the size asked
    // for. The mapping to the viewport is taken after the centring, since it changes with the
    // scroll position.
    canvas->setZoom(1);
    canvas->centerOn(area.center());
    const QPoint from = canvas->mapFromScene(area.topLeft());
    const QPoint to = canvas->mapFromScene(area.bottomRight());
    // Press, two moves and release, as a hand would do it. The stop halfway lets the canvas see a
    // drag under way before the pointer reaches its end. Where the press lands decides the
    // meaning: free paper starts a new rectangle, an outline is moved or resized.
    QTest::mousePress(canvas->viewport(), Qt::LeftButton, modifiers, from);
    QTest::mouseMove(canvas->viewport(), (from + to) / 2);
    QTest::mouseMove(canvas->viewport(), to);
    QTest::mouseRelease(canvas->viewport(), Qt::LeftButton, modifiers, to);
}

// Covers the four outcomes, told apart by whether an amount was found and whether the picture is a
// cut line. The input box should change in just one of them.
void TestPageView::whatAPictureOpens_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("rows"); // -1: no view
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<bool>("refused");

    const QString before = QStringLiteral("〡二〣");
    QTest::newRow("page of three amounts") << PageWidth << 600 << 3 << before << false;
    // The picture is 70 high because the line's box runs from y 5 to y 65.
    QTest::newRow("one cut line goes to the box")
        << LineWidth << 70 << -1 << QStringLiteral("〢〤〦〨") << false;
    QTest::newRow("large picture with no amount") << EmptyPageWidth << 900 << 0 << before << false;
    // Nothing is opened and the box keeps its text, but one error is reported, so the user learns
    // why nothing happened.
    QTest::newRow("small picture with no amount") << SmallWidth << 60 << -1 << before << true;
}

void TestPageView::whatAPictureOpens()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, rows);
    QFETCH(QString, boxText);
    QFETCH(bool, refused);
    // A text that none of the readings give, so a box left alone can be told from one written to.
    box()->setText(QStringLiteral("〡二〣"));
    QSignalSpy opened(window.get(), &TMain_Frm::pageOpened);
    QSignalSpy read(window.get(), &TMain_Frm::pictureRead);
    paste(blank(width, height));
    // Waits for whichever of the two signals comes, as a page ends in one and a line in the other.
    // With a single spy, half of the cases would run into the timeout.
    QTRY_VERIFY_WITH_TIMEOUT(!opened.isEmpty() || !read.isEmpty(), 20000);
    QCOMPARE(box()->text(), boxText);
    QCOMPARE(errors.size(), refused ? 1 : 0);
    if (rows < 0) {
        QVERIFY(window->pageViews().isEmpty());
        return;
    }
    QCOMPARE(window->pageViews().size(), 1);
    PageView *view = window->pageViews().first();
    QCOMPARE(view->amounts().rowCount(), rows);
    // Table and picture have to agree: one outline for each row, also when there are none.
    QCOMPARE(view->boxes().size(), rows);
    QVERIFY(view->windowTitle().startsWith(PastedPictureName()));
    // The scene is measured in picture pixels, so boxes from the reader can be placed on it
    // without converting.
    QCOMPARE(view->canvas()->scene()->sceneRect(), QRectF(0, 0, width, height));
    // A page just read holds no corrections yet, so closing it would ask nothing.
    QVERIFY(!view->isWindowModified());
}

// One picture by four routes. Pasted and dropped pixels have no file name and take the general
// one; a file keeps its own name.
void TestPageView::everyWayInOpensAView_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("paste") << "paste";
    QTest::newRow("drop of pixels") << "drop data";
    QTest::newRow("drop of a file") << "drop file";
    QTest::newRow("context menu's dialog") << "menu";
}

void TestPageView::everyWayInOpensAView()
{
    QFETCH(QString, how);
    box()->setText(QStringLiteral("〡"));
    const QString path = m_dir->filePath("ledger page.png");
    QVERIFY(blank(PageWidth, 600).save(path));
    QSignalSpy opened(window.get(), &TMain_Frm::pageOpened);
    auto *data = new QMimeData;
    if (how == "paste") {
        paste(blank(PageWidth, 600));
    } else if (how == "menu") {
        // The hook answers with the path in place of the dialog, so the test doesn't stop at a
        // modal window.
        PictureDialog::SetRunner([&](const PictureDialog &) { return path; });
        window->ReadPicture_MenuClick();
    } else {
        if (how == "drop data")
            data->setImageData(blank(PageWidth, 600));
        else
            data->setUrls({QUrl::fromLocalFile(path)});
        const QPoint where = box()->rect().center();
        // A drop in real use is preceded by an enter event, in which the widget says whether it
        // takes the data; both events carry the same data and position.
        QDragEnterEvent enter(where, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box(), &enter);
        QDropEvent drop(QPointF(where), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box(), &drop);
        QVERIFY(drop.isAccepted());
    }
    QVERIFY(opened.wait(20000));
    // Drag and drop events don't take ownership of their data, so it is freed here, after the view
    // has opened. It exists for the paste and menu cases too, where it stays empty.
    delete data;
    auto *view = opened.first().first().value<PageView *>();
    QCOMPARE(view->amounts().rowCount(), 3);
    const QString name = how.contains("file") || how == "menu" ? QStringLiteral("ledger page.png")
                                                               : PastedPictureName();
    QCOMPARE(view->pictureName(), name);
    QVERIFY(view->windowTitle().contains(name));
    // A page must not touch the input box, however it came in.
    QCOMPARE(box()->text(), QStringLiteral("〡"));
    QVERIFY(errors.isEmpty());
}

// Pairs a command line with the pictures it should yield. Options of Qt itself come with or
// without a word after them, and that word must not be taken for a picture.
void TestPageView::commandLinePictures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("pictures");

    QTest::newRow("pictures") << QStringList{"a.png", "b.png"} << QStringList{"a.png", "b.png"};
    // -platform and -qwindowtitle take the next word, -reverse takes none, and -style=fusion
    // carries its own; what remains is a.png and b.png. After a double dash the same -platform
    // would be a file name, as the next row shows.
    QTest::newRow("Qt's options and their words")
        << QStringList{"-platform",     "nowhere",       "-reverse", "a.png",
                       "-style=fusion", "-qwindowtitle", "Other",    "b.png"}
        << QStringList{"a.png", "b.png"};
    QTest::newRow("after --, names that look like options")
        << QStringList{"--", "-platform", "a.png"} << QStringList{"-platform", "a.png"};
    QTest::newRow("none") << QStringList{} << QStringList{};
}

void TestPageView::commandLinePictures()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, pictures);
    QCOMPARE(Startup::PictureArguments(arguments), pictures);
    // The window part below uses files of its own and not the row's arguments, so the row without
    // pictures ends here.
    if (pictures.isEmpty())
        return;
    // A page in a view of its own, a cut line into the box, as the core tells them apart; one
    // refused does not stop the next.
    QStringList paths;
    QVERIFY(blank(PageWidth, 600).save(m_dir->filePath("page.png")));
    QVERIFY(blank(LineWidth, 70).save(m_dir->filePath("line.png")));
    // The unreadable file stands between the two good ones, so the line arriving in the box proves
    // that the error did not end the run.
    paths << m_dir->filePath("page.png") << m_dir->filePath("missing.png")
          << m_dir->filePath("line.png");
    window->openPictures(paths);
    // Waiting for the last picture's effect is enough: by then the page and the refused file
    // before it have been dealt with, and their traces can be compared at once.
    QTRY_COMPARE_WITH_TIMEOUT(box()->text(), QStringLiteral("〢〤〦〨"), 20000);
    QCOMPARE(window->pageViews().size(), 1);
    QCOMPARE(window->pageViews()[0]->pictureName(), QStringLiteral("page.png"));
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors[0].text.startsWith(QStringLiteral("missing.png")));
}

// Checks the selection in both directions, table to picture and picture to table, and then again
// with the table sorted differently from the page.
void TestPageView::rowAndBoxPickEachOther()
{
    PageView *view = openPage();
    QVERIFY(view);
    // At this zoom the 800 by 600 page spans 3200 by 2400 screen pixels, so that centring on a row
    // has to scroll.
    view->canvas()->setZoom(4);
    view->selectRow(1);
    QList<bool> picked;
    for (QGraphicsRectItem *outline : view->boxes())
        picked.append(outline->isSelected());
    QCOMPARE(picked, (QList<bool>{false, true, false}));
    // Centred on its box.
    const QPointF shown = view->canvas()->mapToScene(view->canvas()->viewport()->rect().center());
    QVERIFY2(QLineF(shown, view->boxes()[1]->sceneBoundingRect().center()).length() < 20,
             qPrintable(QStringLiteral("%1,%2").arg(shown.x()).arg(shown.y())));

    // A click on another box picks its row.
    view->canvas()->setZoom(1);
    // Brought into view before the click, since a point outside the viewport could not be clicked.
    // The position is mapped afterwards for the same reason as in drag().
    view->canvas()->centerOn(view->boxes()[2]);
    const QPoint at = view->canvas()->mapFromScene(view->boxes()[2]->rect().center());
    QTest::mouseClick(view->canvas()->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(view->selectedRows(), QList<int>{2});
    QCOMPARE(view->table()->currentIndex().row(), 2);
    // With the doubtful rows first, the same amount stays picked on both sides.
    view->action("doubtfulFirst")->trigger();
    // OrderRole gives a row's number on the page. Sorted with the doubtful ones first, the table
    // shows page rows 1, 2, 0, the doubtful pair keeping its own order.
    QCOMPARE(view->table()->model()->index(0, 0).data(PageAmountsModel::OrderRole).toInt(), 1);
    QCOMPARE(view->table()->model()->index(1, 0).data(PageAmountsModel::OrderRole).toInt(), 2);
    QCOMPARE(view->table()->model()->index(2, 0).data(PageAmountsModel::OrderRole).toInt(), 0);
    QCOMPARE(view->selectedRows(), QList<int>{2});
    QVERIFY(view->boxes()[2]->isSelected());
    view->selectRow(0);
    // selectRow() takes the row on the page and not the line in the table: page row 0 is now the
    // last of three lines, so the table reports 2.
    QCOMPARE(view->table()->selectionModel()->selectedRows().value(0).row(), 2);
    QVERIFY(view->boxes()[0]->isSelected() && !view->boxes()[2]->isSelected());
}

// Follows one doubt from the reader's numbers to what is seen and heard. 153 is doubtful through
// its glyph at 0.5, and 78 through the lack of a place row, though its digits are sure.
void TestPageView::doubtfulAmountsAreToldApart()
{
    PageView *view = openPage();
    QVERIFY(view);
    // Not by colour alone: dashed, with a question mark, in the table as in the picture.
    QList<bool> dashed;
    QStringList labels;
    for (QGraphicsRectItem *outline : view->boxes()) {
        dashed.append(outline->pen().style() == Qt::DashLine);
        const auto texts = outline->childItems();
        // The label is the outline's one child, which is what allows the cast below without a
        // check of its type.
        QCOMPARE(texts.size(), 1);
        labels.append(static_cast<QGraphicsSimpleTextItem *>(texts[0])->text());
    }
    QCOMPARE(dashed, (QList<bool>{false, true, true}));
    QCOMPARE(labels, (QStringList{"40.22元", "? 153兩", "?"}));
    QStringList status;
    QStringList values;
    for (int row = 0; row < 3; ++row) {
        status.append(view->amounts().index(row, PageAmountsModel::StatusColumn).data().toString());
        values.append(view->amounts().index(row, PageAmountsModel::ValueColumn).data().toString());
    }
    // The same three amounts judged in the table; a doubtful amount still shows its value when it
    // has one, and a question mark when it has none.
    QCOMPARE(status, (QStringList{"已讀取", "需核對", "需核對"}));
    QCOMPARE(values, (QStringList{"40.22 元", "153 兩", "？"}));
    // Digits above and place row below, as on paper. Of the two 2s in a row the second is written
    // 二, so that the strokes of neighbouring digits don't run together.
    QCOMPARE(view->amounts().index(0, PageAmountsModel::SuzhouColumn).data().toString(),
             QStringLiteral("〤〇〢二\n十元"));
    // A screen reader hears the columns by name.
    QCOMPARE(view->table()->model()->headerData(PageAmountsModel::PlaceColumn, Qt::Horizontal,
                                                Qt::AccessibleTextRole),
             QVariant(QStringLiteral("位數／單位")));
    // Goes through the visible widgets that can take the focus and wants a name for each. Scroll
    // bars and the direct children of scroll areas are passed over, being parts of a control that
    // is itself checked.
    for (QWidget *control : view->findChildren<QWidget *>()) {
        if (control->isVisible() && control->focusPolicy() != Qt::NoFocus &&
            !control->inherits("QScrollBar") &&
            !qobject_cast<QAbstractScrollArea *>(control->parentWidget()))
            QVERIFY2(!control->accessibleName().isEmpty(),
                     qPrintable(QString::fromLatin1(control->metaObject()->className()) + u' ' +
                                control->objectName()));
    }
}

// Every glyph sure and a value read, but the reader doubts the digit row as a whole: the amount
// is doubtful, and its row says where a digit may be missing.
void TestPageView::aDigitRowDoubtfulAsAWhole()
{
    PageReading page = threeAmounts(600, 500);
    // The glyphs stay at 0.99, so the doubt can come from this figure alone; without the change
    // the first amount would be drawn with a solid line.
    page.amounts[0].reading.lineConfidence = 0.1f;
    // Counts the digits before the gap: 2 means between the second and the third, which is how the
    // tool tip below words it.
    page.amounts[0].reading.missingAt = 2;
    QImage image(600, 500, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Built directly from a picture and a reading, with no window and no reader, which is enough
    // for tests of what is shown.
    PageView view(QStringLiteral("page.png"), image, page);
    QCOMPARE(view.boxes().value(0)->pen().style(), Qt::DashLine);
    const auto data = [&](int row, int column, int role) {
        return view.amounts().index(row, column).data(role).toString();
    };
    QCOMPARE(data(0, PageAmountsModel::StatusColumn, Qt::DisplayRole), QStringLiteral("需核對"));
    QCOMPARE(data(0, PageAmountsModel::DigitsColumn, Qt::ToolTipRole),
             QStringLiteral("整行需要核對：第 2 與第 3 字之間或漏讀一字"));
    // The contrast: this row is doubtful through a single glyph at 0.5, under the bound of 0.9,
    // and the tip names that reason instead.
    QCOMPARE(data(1, PageAmountsModel::DigitsColumn, Qt::ToolTipRole),
             QStringLiteral("有數字的信心低於 0.9：需要核對"));
}

// The place row names the place of the first digit, and the value follows from it: 4023 over 十元 is
// 40.23, 4022 over 百兩 is 402.2, and 91 over 十萬元 is 910000. A row with a message must be refused
// and leave the page as it was; one without must be taken.
void TestPageView::editsWorkOutTheValue_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    // digits|place row|value|unit of the row after the edit, or empty when refused.
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("message");

    const int digits = PageAmountsModel::DigitsColumn;
    const int place = PageAmountsModel::PlaceColumn;
    const int suzhou = PageAmountsModel::SuzhouColumn;
    QTest::newRow("digits") << 0 << digits << "4023"
                            << "4023|十元|40.23|元"
                            << "";
    // The full-width digits are taken and kept as plain ones, so the row reads 50 and not what was
    // typed.
    QTest::newRow("full-width digits") << 0 << digits << "５０"
                                       << "50|十元|50|元"
                                       << "";
    QTest::newRow("place row") << 0 << place << "百兩"
                               << "4022|百兩|402.2|兩"
                               << "";
    // The third amount had no place row, so this edit is what first gives it a value: with the 7
    // in the thousands, 78 becomes 7800. No unit was typed and none is made up.
    QTest::newRow("place row given to an amount with none") << 2 << place << "千"
                                                            << "78|千|7800|"
                                                            << "";
    // An empty place row is allowed, unlike empty digits; value and unit disappear with it, as
    // they can't be known without it.
    QTest::newRow("place row taken away: no value") << 0 << place << ""
                                                    << "4022|||"
                                                    << "";
    QTest::newRow("Suzhou on one line") << 1 << suzhou << "〩〡 十萬元"
                                        << "91|十萬元|910000|元"
                                        << "";
    // Digits and place row may be split by a line break, the way the column shows them, or by a
    // space, as in the case before.
    QTest::newRow("Suzhou on two rows") << 1 << suzhou << "〣〇〥\n百"
                                        << "305|百|305|"
                                        << "";
    // The Suzhou cell stands for the whole record, so leaving out its place row removes the 百兩
    // that was there before.
    QTest::newRow("Suzhou without place row") << 1 << suzhou << "〤"
                                              << "4|||"
                                              << "";
    QTest::newRow("letters for digits") << 0 << digits << "40a2"
                                        << ""
                                        << "「40a2」不是數字：只能填 0 到 9。";
    // Blanks alone count as empty. An amount without digits can come from a reading, but can't be
    // made by typing.
    QTest::newRow("no digits") << 0 << digits << "  "
                               << ""
                               << "數字不能空白。";
    QTest::newRow("digit glyph in the place row")
        << 0 << place << "〢十"
        << ""
        << "「〢十」不是位數：位名（十、百、千、萬、億、個位）後面"
           "最多一個單位，如 萬元。";
    QTest::newRow("place doubled") << 0 << place << "萬萬"
                                   << ""
                                   << "「萬萬」不是位數：位名（十、百、千、萬、億、個位）後面"
                                      "最多一個單位，如 萬元。";
    // 萬 alone is a place, while 萬萬 above is not; with the 7 in the ten thousands, 78 comes to
    // 78000.
    QTest::newRow("ten thousand yuan as a place") << 2 << place << "萬元"
                                                  << "78|萬元|78000|元"
                                                  << "";
    // The Suzhou column wants Suzhou numerals; plain digits belong in the digits column, where
    // they would have been taken.
    QTest::newRow("Suzhou of ASCII digits") << 1 << suzhou << "305 百"
                                            << ""
                                            << "「305 百」不是以花碼數字開頭。";
    QTest::newRow("Suzhou of three rows") << 1 << suzhou << "〣\n百\n元"
                                          << ""
                                          << "「〣 百 元」只能有數字和位數兩列。";
    // One digit over the limit of 1000, so the message comes from the length and not from the
    // characters, which are fine.
    QTest::newRow("more digits than an amount holds") << 0 << digits << QString(1001, u'7') << ""
                                                      << "數字太多，最多 1000 位。";
}

void TestPageView::editsWorkOutTheValue()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QString, after);
    QFETCH(QString, message);
    PageView *view = openPage();
    QVERIFY(view);
    // Taken before the edit and compared in both branches: after a refusal, and after the undo of
    // an edit that was taken.
    const QString before = rowsOf(view->amounts());
    QAbstractItemModel *table = view->table()->model();
    // Goes through the table's model, the same way in as an editor uses. False means refused, in
    // which case the reason has been reported as an error.
    const bool accepted = table->setData(table->index(row, column), text);
    QCOMPARE(accepted, message.isEmpty());
    if (!message.isEmpty()) {
        QCOMPARE(rowsOf(view->amounts()), before);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors[0].text, message);
        // A refused edit must leave no empty step behind, or Ctrl+Z would seem to do nothing.
        QCOMPARE(view->undoStack().count(), 0);
        QVERIFY(!view->isWindowModified());
        return;
    }
    const PageRow &edited = view->amounts().row(row);
    QCOMPARE(edited.digits + u'|' + edited.placeRow + u'|' + edited.value + u'|' + edited.unit,
             after);
    // Typed over, an amount counts as corrected, whether or not the reader had doubted it.
    QCOMPARE(edited.status, PageRow::Status::Corrected);
    QCOMPARE(table->index(row, PageAmountsModel::StatusColumn).data().toString(),
             QStringLiteral("已更正"));
    QVERIFY(errors.isEmpty());
    QVERIFY(view->isWindowModified());
    // Its value is what `read` gives for the record in its Suzhou column.
    if (!edited.placeRow.isEmpty())
        QCOMPARE(
            QString::fromStdString(quenzar::ReadAmount(edited.suzhou().toStdU16String()).value),
            edited.value);
    // Undo has to bring back the status along with the text, and with the last step gone the
    // window counts as unchanged.
    view->undoStack().undo();
    QCOMPARE(rowsOf(view->amounts()), before);
    QCOMPARE(view->amounts().row(row).status, PageRow::Status::Read);
    QVERIFY(!view->isWindowModified());
}

// Starts an edit with F2 or Enter and gives the text the editor should open with. 4100 over 十元 is
// shown as 41, without the zeros after the point, and 55 over 百元 is 550.
void TestPageView::editingWithTheKeyboard_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("shownInTheEditor");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("value");

    QTest::newRow("F2 on the digits")
        << int(PageAmountsModel::DigitsColumn) << int(Qt::Key_F2) << "4022"
        << "4100"
        << "41 元";
    // The cell shows two rows, but the editor has a single line and joins them with a space.
    QTest::newRow("Enter on the Suzhou, one line")
        << int(PageAmountsModel::SuzhouColumn) << int(Qt::Key_Return) << "〤〇〢二 十元"
        << "〥〥 百元"
        << "550 元";
}

void TestPageView::editingWithTheKeyboard()
{
    QFETCH(int, column);
    QFETCH(int, key);
    QFETCH(QString, shownInTheEditor);
    QFETCH(QString, typed);
    QFETCH(QString, value);
    PageView *view = openPage();
    QVERIFY(view);
    QTableView *table = view->table();
    table->setFocus();
    // Starts one row below the target, so that the Up key has something to do and the arrows are
    // seen to work.
    table->setCurrentIndex(table->model()->index(1, 0));
    // The arrows move to the cell.
    QTest::keyClick(table, Qt::Key_Up);
    for (int i = 0; i < column; ++i)
        QTest::keyClick(table, Qt::Key_Right);
    QCOMPARE(table->currentIndex(), table->model()->index(0, column));
    QTest::keyClick(table, Qt::Key(key));
    // The open editor is found through the focus, which also proves that the key opened it; a null
    // here means no edit began.
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    QCOMPARE(editor->text(), shownInTheEditor);
    // Replaces the old text as a whole; an insert without the selection would add to it.
    editor->selectAll();
    editor->insert(typed);
    QTest::keyClick(editor, Qt::Key_Return);
    // The editor hands its text over once the key has been handled.
    QTRY_COMPARE(table->model()->index(0, PageAmountsModel::ValueColumn).data().toString(), value);
    QVERIFY(errors.isEmpty());
}

// A rectangle on free paper goes through the crop reader and comes back as a new row, placed by
// its height on the page and selected for the next edit.
void TestPageView::drawnRectangleAddsAnAmount()
{
    PageView *view = openPage();
    QVERIFY(view);
    QSignalSpy read(view, &PageView::cropRead);
    // Between the first and the second amounts: it goes between them in the table.
    drag(view, QRectF(300, 120, 80, 40));
    QVERIFY(read.wait(20000));
    QCOMPARE(m_crops.size(), 1);
    // Two pixels of play allow for rounding between scene and screen; the crop reader gets whole
    // pixels.
    QVERIFY(qAbs(m_crops[0].width() - 80) <= 2 && qAbs(m_crops[0].height() - 40) <= 2);
    QCOMPARE(view->amounts().rowCount(), 4);
    const PageRow &added = view->amounts().row(1);
    QCOMPARE(added.digits, QStringLiteral("56"));
    QCOMPARE(added.status, PageRow::Status::Added);
    // The crop gave 56 and no place row, so there is no value yet.
    QVERIFY(added.value.isEmpty());
    QCOMPARE(view->selectedRows(), QList<int>{1});
    QCOMPARE(view->boxes().size(), 4);
    QVERIFY(view->boxes()[1]->isSelected());
    // Its place row typed, it has its value.
    QVERIFY(view->table()->model()->setData(
        view->table()->model()->index(1, PageAmountsModel::PlaceColumn), QStringLiteral("十元")));
    QCOMPARE(view->amounts().row(1).value, QStringLiteral("56"));
    // Filling in the place row does not turn the row into a corrected one: it stays known as added
    // by hand.
    QCOMPARE(view->amounts().row(1).status, PageRow::Status::Added);
    // A thin rectangle where nothing is read still gives a row to fill in.
    drag(view, QRectF(400, 500, 100, 6));
    // At 6 pixels high the fake reader reports that it found no numeral. The row comes with empty
    // digits and not with an error, and cropRead is sent all the same.
    QVERIFY(read.wait(20000));
    QCOMPARE(view->amounts().rowCount(), 5);
    QCOMPARE(view->amounts().row(4).digits, QString());
    // One step for each rectangle and one for the place row typed.
    QCOMPARE(view->undoStack().count(), 3);
    // A click, not a drag, adds nothing.
    drag(view, QRectF(600, 560, 1, 1));
    QTest::qWait(50);
    QCOMPARE(view->amounts().rowCount(), 5);
}

// A rectangle's result arrives later than it was drawn, when rows may have come and gone. It has
// to land by its position on the page, not by a row number noted at the start.
void TestPageView::rectanglesDrawnWhileOneIsRead()
{
    PageView *view = openPage();
    QVERIFY(view);
    QSignalSpy read(view, &PageView::cropRead);
    // The first rectangle's reading waits; meanwhile a row is deleted, another rectangle is
    // drawn and read, and an undo runs.
    drag(view, QRectF(300, 400, 61, 30));
    QTRY_VERIFY(m_cropGate->waitedAt());
    QVERIFY(view->readingCrops());
    view->selectRow(0);
    view->deleteRows();
    drag(view, QRectF(300, 120, 80, 40));
    QVERIFY(read.wait(20000));
    // The first amount is deleted and the second rectangle is in: at y 120 it stands before 153 at
    // y 200.
    QCOMPARE(rowsOf(view->amounts()), QStringLiteral("56|||;153|百兩|153|兩;78|||"));
    // Takes back the newest step, the row with 56, and leaves the deletion in place: two rows
    // remain.
    view->undoStack().undo();
    QCOMPARE(view->amounts().rowCount(), 2);
    m_cropGate->open();
    QVERIFY(read.wait(20000));
    QVERIFY(!view->readingCrops());
    // The held reading adds its 9 at the end, since it was drawn at y 400, below 78 at y 350.
    QCOMPARE(rowsOf(view->amounts()), QStringLiteral("153|百兩|153|兩;78|||;9|||"));
    // Every step undoes in turn, back to the page as read.
    while (view->undoStack().canUndo())
        view->undoStack().undo();
    QCOMPARE(rowsOf(view->amounts()), QStringLiteral("4022|十元|40.22|元;153|百兩|153|兩;78|||"));
}

// One deletion and one edit are taken back and done again from the keyboard, with rows and
// outlines kept in step.
void TestPageView::deleteUndoRedo()
{
    PageView *view = openPage();
    QVERIFY(view);
    const QString read = rowsOf(view->amounts());
    QTableView *table = view->table();
    table->setFocus();
    view->selectRow(0);
    // Adds to the selection instead of replacing it, so rows 0 and 2 go together while the one
    // between stays.
    table->selectionModel()->select(table->model()->index(2, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(table, Qt::Key_Delete);
    QCOMPARE(rowsOf(view->amounts()), QStringLiteral("153|百兩|153|兩"));
    QCOMPARE(view->boxes().size(), 1);
    QVERIFY(view->table()->model()->setData(
        view->table()->model()->index(0, PageAmountsModel::DigitsColumn), QStringLiteral("154")));
    const QString edited = rowsOf(view->amounts());
    QCOMPARE(edited, QStringLiteral("154|百兩|154|兩"));
    // Two presses suffice for three changes: the deletion of two rows is a single step, the edit
    // another.
    QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(rowsOf(view->amounts()), read);
    QCOMPARE(view->boxes().size(), 3);
    QVERIFY(!view->isWindowModified());
    QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(rowsOf(view->amounts()), edited);
    QVERIFY(view->isWindowModified());
    QVERIFY(view->action("undo")->isEnabled());
    // With both steps done again there is nothing left to redo, so the action has to switch itself
    // off.
    QVERIFY(!view->action("redo")->isEnabled());
}

// Two formats, chosen by the file's ending, and a path whose folder does not exist to see a save
// fail.
void TestPageView::saving_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("CSV") << "page.csv";
    QTest::newRow("PAGE XML") << "page.xml";
    QTest::newRow("no such folder") << "missing/page.csv";
}

void TestPageView::saving()
{
    QFETCH(QString, fileName);
    const QString path = m_dir->filePath(fileName);
    PageView *view = openPage();
    QVERIFY(view);
    QAbstractItemModel *table = view->table()->model();
    // One correction to a doubtful reading and one place row filled in, so the file should show
    // one amount as read and two as corrected.
    QVERIFY(table->setData(table->index(1, PageAmountsModel::DigitsColumn), "183"));
    QVERIFY(table->setData(table->index(2, PageAmountsModel::PlaceColumn), "十元"));
    QString offered;
    // Notes the name the dialog would have suggested and answers with this row's path.
    SaveDialog::SetRunner([&](const SaveDialog &dialog) {
        offered = dialog.fileName();
        return path;
    });
    view->table()->setFocus();
    QTest::keyClick(view->table(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(offered, PastedPictureName() + QStringLiteral(".csv"));
    QFile file(path);
    if (fileName.startsWith("missing")) {
        QCOMPARE(errors.size(), 1);
        // In the view's words, with the system's reason.
        QCOMPARE(errors[0].text,
                 QStringLiteral("無法儲存「%1」：No such file or directory.").arg(path));
        // After a failed save the corrections are still unsaved, so closing would still ask about
        // them.
        QVERIFY(view->isWindowModified());
        return;
    }
    QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).text));
    QVERIFY(!view->isWindowModified());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    if (fileName.endsWith(".csv")) {
        // The page CSV of quenzar-cli recognize --page, with a byte order mark; an amount typed
        // over is as sure as the person, and no longer doubtful.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        // Skips the three bytes of the mark. The last row ends with a line break too, so the split
        // yields the header, three rows and an empty string: five parts.
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split("\r\n");
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], "file,page,value,unit,place,digits,x,y,width,height,confidence,doubtful,"
                           "corrected");
        const QString name = PastedPictureName();
        QCOMPARE(lines[1], name + ",1,40.22,元,十,4022,50,50,200,40,0.9900,false,false");
        QCOMPARE(lines[2], name + ",1,183,兩,百,183,50,200,150,40,1.0000,false,true");
        // 78 over 十元 is 78. The confidence is 1.0000 because a person typed it, and the doubt is
        // gone even though the reader gave no place row.
        QCOMPARE(lines[3], name + ",1,78,元,十,78,50,350,100,40,1.0000,false,true");
        return;
    }
    QXmlStreamReader xml(bytes);
    QStringList regions;
    QStringList values;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"Page")
            QCOMPARE(xml.attributes().value("imageWidth"), u"800");
        if (xml.name() == u"TextRegion") {
            // The mark of a corrected amount is kept in the region's custom attribute, so the
            // order of the regions shows which ones were touched.
            const QString custom = xml.attributes().value("custom").toString();
            regions.append(custom.contains(u"status {corrected:true;}") ? "corrected" : "read");
        }
        // A region may hold several texts; the decimal type singles out the value. The text itself
        // is in the element inside, hence the step to the next start element before reading.
        if (xml.name() == u"TextEquiv" && xml.attributes().value("dataType") == u"xsd:decimal") {
            xml.readNextStartElement();
            values.append(xml.readElementText());
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(regions, (QStringList{"read", "corrected", "corrected"}));
    QCOMPARE(values, (QStringList{"40.22", "183", "78"}));
}

void TestPageView::copyGivesTabSeparatedRows()
{
    PageView *view = openPage();
    QVERIFY(view);
    QTableView *table = view->table();
    table->setFocus();
    // Row 2 is picked before row 0, yet the copy below lists row 0 first: the order is that of the
    // table, not of the clicks.
    view->selectRow(2);
    table->selectionModel()->select(table->model()->index(0, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    // Six fields to a row: value, unit, Suzhou on one line, digits, confidence and status. Without
    // a place row the first two are empty but keep their tabs, so that columns still line up when
    // pasted into a sheet.
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("40.22\t元\t〤〇〢二 十元\t4022\t0.99\t已讀取\n"
                            "\t\t〧〨\t78\t0.99\t需核對\n"));
}

// Crosses the answer with whether the save dialog gives a file. The column for asked holds whether
// the question should come up at all, and closes and saved hold what should follow.
void TestPageView::closingWithCorrections_data()
{
    QTest::addColumn<bool>("corrected");
    QTest::addColumn<PageView::CloseAnswer>("answer");
    QTest::addColumn<bool>("dialogChoosesAFile");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("saved");

    using A = PageView::CloseAnswer;
    // The answer is Cancel, which would keep the view open, so a view that closes proves the
    // question was skipped.
    QTest::newRow("nothing to save") << false << A::Cancel << true << false << true << false;
    QTest::newRow("save") << true << A::Save << true << true << true << true;
    // Backing out of the dialog counts as not saving, and the view stays open so that the
    // corrections aren't lost.
    QTest::newRow("save, dialog cancelled") << true << A::Save << false << true << false << false;
    // The dialog would give a file here, so an absent file shows that it wasn't used.
    QTest::newRow("discard") << true << A::Discard << true << true << true << false;
    QTest::newRow("cancel") << true << A::Cancel << true << true << false << false;
}

void TestPageView::closingWithCorrections()
{
    QFETCH(bool, corrected);
    QFETCH(PageView::CloseAnswer, answer);
    QFETCH(bool, dialogChoosesAFile);
    QFETCH(bool, asked);
    QFETCH(bool, closes);
    QFETCH(bool, saved);
    const QString path = m_dir->filePath("closing.csv");
    PageView *view = openPage();
    QVERIFY(view);
    if (corrected) {
        view->selectRow(0);
        view->deleteRows();
    }
    int questions = 0;
    PageView *askedBy = nullptr;
    // Counts the questions and notes which view asked, since the hook is shared by the views and
    // gets the asking one as its argument.
    PageView::SetCloseQuestion([&](PageView &asking) {
        ++questions;
        askedBy = &asking;
        return answer;
    });
    SaveDialog::SetRunner([&](const SaveDialog &) -> std::optional<QString> {
        if (dialogChoosesAFile)
            return path;
        return std::nullopt;
    });
    // Becomes null when the view is destroyed, so the test can ask about it afterwards without
    // touching the view itself.
    const QPointer<PageView> alive(view);
    QTest::keyClick(view->table(), Qt::Key_W, Qt::ControlModifier);
    // Closing may leave the deletion of the view as a posted event. It is delivered here, so the
    // pointer gives a final answer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(questions, asked ? 1 : 0);
    QCOMPARE(askedBy, asked ? view : nullptr);
    QCOMPARE(alive.isNull(), closes);
    QCOMPARE(QFile::exists(path), saved);
    QCOMPARE(window->pageViews().size(), closes ? 0 : 1);
}

// The question runs while close() is still on the stack, and anything may happen to the view in
// the meantime.
void TestPageView::aViewGoneWhileAskedToSave()
{
    // The window closes, and its views go, while a view asks whether to save.
    PageView *view = openPage();
    QVERIFY(view);
    view->selectRow(0);
    view->deleteRows();
    int asked = 0;
    PageView::SetCloseQuestion([&](PageView &asking) {
        ++asked;
        // Destroys the view in the middle of its own question and then answers Save. close() has
        // to notice that its view has gone before it acts on the answer.
        delete &asking;
        return PageView::CloseAnswer::Save;
    });
    // Nothing is saved of a view that is gone.
    int saving = 0;
    SaveDialog::SetRunner([&](const SaveDialog &) -> std::optional<QString> {
        ++saving;
        return m_dir->filePath("gone.csv");
    });
    // From the close on, the bare pointer is no longer usable, so the checks ask this one.
    const QPointer<PageView> alive(view);
    view->close();
    QCOMPARE(asked, 1);
    QCOMPARE(saving, 0);
    QVERIFY(!QFile::exists(m_dir->filePath("gone.csv")));
    QVERIFY(alive.isNull());
    QCOMPARE(window->pageViews().size(), 0);
    QVERIFY(errors.isEmpty());
}

// The same late arrival at two moments: while the question is up, and while the dialog for the
// file name is up.
void TestPageView::aCropReadWhileAskingOrSaving_data()
{
    QTest::addColumn<bool>("closing");
    QTest::newRow("the question on closing") << true;
    QTest::newRow("the save dialog") << false;
}

void TestPageView::aCropReadWhileAskingOrSaving()
{
    // The reading of a rectangle ends while the question or the save dialog is up: its amount
    // is saved with the others.
    QFETCH(bool, closing);
    const QString path = m_dir->filePath("late.csv");
    PageView *view = openPage();
    QVERIFY(view);
    QSignalSpy read(view, &PageView::cropRead);
    // Held at the crop gate by its width of 61, and let go from inside the hook further down.
    drag(view, QRectF(300, 400, 61, 30));
    QTRY_VERIFY(m_cropGate->waitedAt());
    view->selectRow(0);
    view->deleteRows();
    // Called from within a hook, so events are handled while the view is in the middle of closing
    // or saving. It returns false if the reading does not arrive in time.
    const auto waitForTheCrop = [&] {
        m_cropGate->open();
        return read.wait(20000);
    };
    // Answering Cancel after a timeout leaves the view open, so the test ends in a failed
    // comparison and not in a file without the row.
    PageView::SetCloseQuestion([&](PageView &) {
        return waitForTheCrop() ? PageView::CloseAnswer::Save : PageView::CloseAnswer::Cancel;
    });
    SaveDialog::SetRunner([&](const SaveDialog &) -> std::optional<QString> {
        // When closing, the crop has already come during the question. Waiting here a second time
        // would find no further signal and run into the timeout.
        if (!closing && !waitForTheCrop())
            return std::nullopt;
        return path;
    });
    const QPointer<PageView> alive(view);
    if (closing)
        view->close();
    else
        view->save();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(alive.isNull(), closing);
    if (!closing)
        QVERIFY(!view->isWindowModified());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 5); // the header, three rows and the end
    // The crop at 300,400 comes after the two remaining amounts. It has no place row and so is
    // marked doubtful, and as the person's addition it is marked corrected.
    QVERIFY2(lines[3].endsWith(",9,300,400,61,30,0.9900,true,true"), qPrintable(lines[3]));
}

void TestPageView::theWindowAnswersWhileALargePageIsRead()
{
    // 10 megapixels, read for about 1.6 s in 40 steps.
    QElapsedTimer clock;
    qint64 longest = 0;
    qint64 last = 0;
    QTimer tick;
    // Fires every 10 ms as long as the window's thread is free. A gap between two ticks much
    // longer than that is a time in which the window stood still, and the longest one is kept.
    connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    QSignalSpy opened(window.get(), &TMain_Frm::pageOpened);
    // Making and pasting the large picture is done before the clock starts, so it isn't counted as
    // a pause.
    paste(blank(LargeWidth, 2592));
    clock.start();
    tick.start(10);
    int progressShown = -1;
    QTRY_VERIFY_WITH_TIMEOUT(window->pictureReading().progressBox() &&
                                 window->pictureReading().progressBox()->isVisible(),
                             10000);
    // The assignment inside the condition keeps the first value above 0. The second half ends the
    // wait if the page opens first; progressShown is then still 0 and is caught by the check
    // further down.
    QTRY_VERIFY_WITH_TIMEOUT(
        (progressShown = window->pictureReading().progressBox()->value()) > 0 || !opened.isEmpty(),
        10000);
    QCOMPARE(window->pictureReading().progressBox()->maximum(), 40);
    // Typing goes on meanwhile.
    control<QLineEdit>("NumberToQuenzar_Eit")->clear();
    // Typed into the other input, which must stay usable: the progress box may not block the
    // window.
    QTest::keyClicks(control<QLineEdit>("NumberToQuenzar_Eit"), "12");
    QCOMPARE(control<QLineEdit>("NumberToQuenzar_Eit")->text(), QStringLiteral("12"));
    QVERIFY(opened.wait(20000));
    tick.stop();
    // A generous bound: the reading runs in the worker, and only the view's opening is on the
    // window's thread.
    QVERIFY2(longest < 2000, qPrintable(QString::number(longest)));
    // Placed after the waiting, so that a reading whose progress was never shown fails here.
    QVERIFY(progressShown > 0);
    auto *view = opened.first().first().value<PageView *>();
    QCOMPARE(view->canvas()->scene()->sceneRect().width(), LargeWidth);
    QVERIFY(!window->pictureReading().progressBox()->isVisible());
}

// What happens while the first reading is held: a newer page, a newer cut line, or the window
// closing.
void TestPageView::aSecondPictureOrACloseDuringAReading_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("a second page") << "page";
    QTest::newRow("a cut line") << "line";
    QTest::newRow("the window closed") << "close";
}

void TestPageView::aSecondPictureOrACloseDuringAReading()
{
    QFETCH(QString, then);
    box()->setText(QStringLiteral("〡"));
    QSignalSpy opened(window.get(), &TMain_Frm::pageOpened);
    QSignalSpy read(window.get(), &TMain_Frm::pictureRead);
    paste(blank(GatedWidth, 600));
    // Makes sure the worker is inside the first reading, so that what follows really happens
    // during it and not before it.
    QTRY_VERIFY(m_gate->waitedAt());
    if (then == "page")
        paste(blank(PageWidth, 600));
    else if (then == "line")
        paste(blank(LineWidth, 70));
    else
        window->close();
    // The worker takes the next picture once the first reading is let go.
    m_gate->open();
    if (then == "page")
        QVERIFY(opened.wait(20000));
    else if (then == "line")
        QVERIFY(read.wait(20000));
    // With a second picture both readings are begun, one after the other; after a close there is
    // just the first.
    QTRY_COMPARE(m_pagesRead.load(), then == "close" ? 1 : 2);
    // A late result of the first reading would have to turn up in this pause. Without it the
    // comparisons could pass too early.
    QTest::qWait(100);
    // Only the picture given last is shown, and the first reading hands on nothing.
    QCOMPARE(opened.size(), then == "page" ? 1 : 0);
    if (then == "page")
        QCOMPARE(opened.first().first().value<PageView *>()->canvas()->scene()->width(), PageWidth);
    // The digits get into the box only in the case of the cut line; otherwise the text set at the
    // start has to survive.
    QCOMPARE(box()->text(), then == "line" ? QStringLiteral("〢〤〦〨") : QStringLiteral("〡"));
    QVERIFY(errors.isEmpty());
}

void TestPageView::escapeStopsThePageReader()
{
    QSignalSpy opened(window.get(), &TMain_Frm::pageOpened);
    paste(blank(CancelWidth, 600));
    // Escape pressed before the reader has begun would test something else, so the start is
    // awaited.
    QTRY_VERIFY(m_pagesRead.load() == 1);
    // Sent to the window itself: the key has to work without the progress box being in front.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    // The reader is told to stop at its next step, and nothing opens.
    QTRY_VERIFY(m_progressRefused.load());
    QTest::qWait(100);
    QVERIFY(opened.isEmpty());
    // A stopped reading leaves the window ready for the next picture, and stopping on request is
    // no error to report.
    QVERIFY(!window->pictureReading().busy());
    QVERIFY(errors.isEmpty());
}

void TestPageView::theRealReaderOpensAPage()
{
    // A synthetic ledger page with two amounts, 4180514 over 仟元 and 52474 over 十萬, chosen
    // through the 花碼 box's menu and read with the models.
    // Read with the models.
    makeWindow();
    // The digit rows of the two amounts as x, y, width and height in picture pixels. The checks
    // ask for overlap with them, as a model's box won't match to the pixel.
    const QList<QRect> written{{485, 82, 180, 69}, {516, 538, 139, 69}};
    const QString path = QStringLiteral(QUENZAR_TEST_PAGES "/page-41-000.jpg");
    PictureDialog::SetRunner([&](const PictureDialog &) { return path; });
    QSignalSpy opened(window.get(), &TMain_Frm::pageOpened);
    window->ReadPicture_MenuClick();
    // Far longer than with the fake readers, since the models really run.
    QVERIFY(opened.wait(60000));
    PageView *view = opened.first().first().value<PageView *>();
    QCOMPARE(view->pictureName(), QStringLiteral("page-41-000.jpg"));
    // Asks for at least one amount and not for both, so that the test holds the reader to little
    // more than finding something where something is written.
    QVERIFY(view->amounts().rowCount() >= 1);
    for (const PageRow &row : view->amounts().rows()) {
        QVERIFY(written[0].intersects(row.box) || written[1].intersects(row.box));
        QCOMPARE(row.digits.size(), row.glyphConfidences.size());
    }
    // Corrected to what is written (仟 typed as 千, the place name the rule of `read` knows), the
    // first amount has the value written beside the page.
    QAbstractItemModel *table = view->table()->model();
    // The correction is tried if the first row lies on the first amount. If the reader found just
    // the other one, this part is passed over without failing.
    const int first = view->amounts().row(0).box.intersects(written[0]) ? 0 : -1;
    if (first == 0) {
        QVERIFY(table->setData(table->index(0, PageAmountsModel::DigitsColumn), "4180514"));
        QVERIFY(table->setData(table->index(0, PageAmountsModel::PlaceColumn), "千元"));
        // The 4 stands in the thousands, so four digits come before the point: 4180514 gives
        // 4180.514.
        QCOMPARE(view->amounts().row(0).value, QStringLiteral("4180.514"));
        QCOMPARE(view->amounts().row(0).unit, QStringLiteral("元"));
    }
    // A rectangle drawn around the second amount, its digit row and the place row under it,
    // reads both with the page's reader, as the last amount.
    QSignalSpy read(view, &PageView::cropRead);
    QVERIFY(QTest::qWaitForWindowActive(view));
    const int before = view->amounts().rowCount();
    // Widens the digit row by 6 pixels on three sides and by 90 below to take in the place row:
    // 516,538,139,69 becomes 510,532,151,165.
    const QRect drawn = written[1].adjusted(-6, -6, 6, 90);
    drag(view, QRectF(drawn));
    QVERIFY(read.wait(60000));
    QCOMPARE(view->amounts().rowCount(), before + 1);
    // The new row is found through the selection, since its number depends on where it falls among
    // the others.
    const PageRow &added = view->amounts().row(view->selectedRows().value(0));
    QCOMPARE(added.status, PageRow::Status::Added);
    QVERIFY(drawn.contains(added.box));
    QVERIFY(added.box.intersects(written[1]));
    QVERIFY(errors.isEmpty());
}

namespace {

// Each row as digits|place row|value|status|x,y,width,height.
QString described(const PageAmountsModel &model)
{
    // Indexed by the status as a number, so the order of these names has to be that of the
    // enumeration; a status added in the middle would shift the names after it.
    static const char *const statuses[] = {"Read", "Confirmed", "Corrected", "Added"};
    QStringList rows;
    for (const PageRow &row : model.rows())
        rows.append(
            QStringLiteral("%1|%2|%3|%4|%5,%6,%7,%8")
                .arg(row.digits, row.placeRow, row.value, QLatin1String(statuses[int(row.status)]))
                .arg(row.box.x())
                .arg(row.box.y())
                .arg(row.box.width())
                .arg(row.box.height()));
    return rows.join(u';');
}

// What described() gives for the page of three amounts untouched. Unlike rowsOf() it has the
// status and the box but no unit, so it also notices a moved or resized outline.
constexpr char ReadPage[] = "4022|十元|40.22|Read|50,50,200,40;153|百兩|153|Read|50,200,150,40;"
                            "78|||Read|50,350,100,40";

// Twelve amounts in three columns of four, 10 pixels apart, each over its place row: labels
// have little room.
PageReading crowdedPage()
{
    PageReading page{800, 600, quenzar::recognition::PageLayout::Lines, {}};
    for (int line = 0; line < 4; ++line)
        for (int column = 0; column < 3; ++column) {
            // The last box, in the fourth line and third column, is 520,440,230,60, and its place
            // row ends at y 565: the grid just fits a picture of 800 by 600.
            const Box box{20 + column * 250, 20 + line * 140, 230, 60};
            PageAmount found =
                amount("1234", {0.99f, line == 1 ? 0.5f : 0.99f}, box, u"千元", "1234", u"元");
            // Replaces the small place box that amount() sets by one as high as the digits, which
            // leaves the labels less room. The amounts of the second line, rows 3 to 5, are the
            // doubtful ones.
            found.placeBox = Box{box.x, box.y + 65, 60, 60};
            page.amounts.push_back(found);
        }
    return page;
}

QRectF onScreen(PageCanvas *canvas, const QRectF &sceneRect)
{
    // A label keeps its size on the screen while boxes grow with the zoom, so overlaps and
    // readable heights have to be measured in screen pixels.
    return canvas->mapFromScene(sceneRect).boundingRect();
}

} // namespace

// Rows 1 and 2 are doubtful and row 0 is sure. Going on from 2 comes back to 1, and going back
// from 0 comes round to 2, so the sure row is passed over both ways.
void TestPageView::doubtfulKeys_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<int>("to");

    // The second and third amounts are doubtful.
    const QKeySequence next(Qt::Key_F8);
    const QKeySequence previous(Qt::SHIFT | Qt::Key_F8);
    QTest::newRow("next from a sure one") << 0 << next << 1;
    QTest::newRow("next") << 1 << next << 2;
    QTest::newRow("next round the end") << 2 << next << 1;
    QTest::newRow("previous round the start") << 0 << previous << 2;
    QTest::newRow("previous") << 2 << previous << 1;
}

void TestPageView::doubtfulKeys()
{
    QFETCH(int, from);
    QFETCH(QKeySequence, key);
    QFETCH(int, to);
    PageView *view = openPage();
    QVERIFY(view);
    // Selected before the focus is set, as the key looks from the current row.
    view->selectRow(from);
    view->table()->setFocus();
    press(key);
    QCOMPARE(view->currentRow(), to);
    // The jump replaces the selection and carries the picture along; the table keeps the keys, so
    // the next press works without a click.
    QCOMPARE(view->selectedRows(), QList<int>{to});
    QVERIFY(view->boxes()[to]->isSelected());
    QCOMPARE(QApplication::focusWidget(), view->table());
}

void TestPageView::confirmClearsDoubt()
{
    PageView *view = openPage();
    QVERIFY(view);
    // Found by its object name, which the view has to keep. The text counts the amounts and the
    // doubtful among them, and it must follow confirming, undoing and redoing alike.
    auto *count = view->findChild<QLabel *>("DoubtCount");
    QVERIFY(count);
    QCOMPARE(count->text(), QStringLiteral("3 個金額，2 個需要核對"));
    view->selectRow(1);
    view->table()->setFocus();
    const auto cell = [&](int row, int column) {
        return view->amounts().index(row, column).data().toString();
    };
    QCOMPARE(cell(1, PageAmountsModel::ConfidenceColumn), QStringLiteral("0.50"));
    // Right as read: confirmed, it is sure, and the keys go on to the next doubtful amount.
    press(QKeySequence(Qt::CTRL | Qt::Key_Return));
    // Confirming leaves the value alone and changes what is known about it: the confidence rises
    // from 0.50 to 1.00 and the outline loses its dashes.
    QCOMPARE(cell(1, PageAmountsModel::StatusColumn), QStringLiteral("已確認"));
    QCOMPARE(cell(1, PageAmountsModel::ConfidenceColumn), QStringLiteral("1.00"));
    QCOMPARE(cell(1, PageAmountsModel::ValueColumn), QStringLiteral("153 兩"));
    QCOMPARE(view->boxes()[1]->pen().style(), Qt::SolidLine);
    QCOMPARE(count->text(), QStringLiteral("3 個金額，1 個需要核對"));
    // The single key press both confirmed row 1 and moved on, so the next press applies to row 2.
    QCOMPARE(view->currentRow(), 2);
    // One with no place row, confirmed by the person, is no longer doubtful either.
    press(QKeySequence(Qt::CTRL | Qt::Key_Return));
    QCOMPARE(count->text(), QStringLiteral("3 個金額，0 個需要核對"));
    QCOMPARE(view->amounts().doubtfulCount(), 0);
    QVERIFY(view->isWindowModified());
    // Each confirmation is a step of its own: the first undo brings back one doubtful amount, and
    // the two after the redo bring back both.
    press(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QCOMPARE(count->text(), QStringLiteral("3 個金額，1 個需要核對"));
    QCOMPARE(cell(2, PageAmountsModel::StatusColumn), QStringLiteral("需核對"));
    press(QKeySequence(Qt::CTRL | Qt::Key_Y));
    QCOMPARE(count->text(), QStringLiteral("3 個金額，0 個需要核對"));
    press(QKeySequence(Qt::CTRL | Qt::Key_Z));
    press(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QCOMPARE(count->text(), QStringLiteral("3 個金額，2 個需要核對"));
    QVERIFY(!view->isWindowModified());
    press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    QCOMPARE(count->text(), QStringLiteral("3 個金額，1 個需要核對"));
    QCOMPARE(QApplication::focusWidget(), view->table());
}

// Gives the page as described() should show it after one edit of each kind. The rows not edited
// are spelled out too, so an edit that leaks into a neighbour is caught.
void TestPageView::eachEditUndoneAndRedone_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("after");

    // The second amount untouched, with its semicolons on both sides, ready to be placed between
    // two rows.
    const QString second = QStringLiteral(";153|百兩|153|Read|50,200,150,40;");
    QTest::newRow("digits typed") << "digits"
                                  << "4022|十元|40.22|Read|50,50,200,40;154|百兩|154|Corrected|"
                                     "50,200,150,40;78|||Read|50,350,100,40";
    QTest::newRow("place typed") << "place"
                                 << "4022|十元|40.22|Read|50,50,200,40" + second +
                                        "78|十元|78|Corrected|50,350,100,40";
    QTest::newRow("Suzhou typed") << "suzhou"
                                  << "55|百元|550|Corrected|50,50,200,40" + second +
                                         "78|||Read|50,350,100,40";
    QTest::newRow("confirmed") << "confirm"
                               << "4022|十元|40.22|Read|50,50,200,40;153|百兩|153|Confirmed|"
                                  "50,200,150,40;78|||Read|50,350,100,40";
    QTest::newRow("deleted") << "delete"
                             << "153|百兩|153|Read|50,200,150,40;78|||Read|50,350,100,40";
    QTest::newRow("added") << "add"
                           << "4022|十元|40.22|Read|50,50,200,40;56|||Added|300,120,80,40" +
                                  second + "78|||Read|50,350,100,40";
    // Drawn inside the first amount's outline. It sorts after that one, as its top is at 55
    // against 50.
    QTest::newRow("added over a box") << "add over"
                                      << "4022|十元|40.22|Read|50,50,200,40;56|||Added|"
                                         "60,55,80,30" +
                                             second + "78|||Read|50,350,100,40";
    // The drag goes from 150,70 to 190,100, so the box shifts by 40 and 30: from 50,50 to 90,80,
    // its size unchanged.
    QTest::newRow("moved") << "move"
                           << "4022|十元|40.22|Read|90,80,200,40" + second +
                                  "78|||Read|50,350,100,40";
    // The outline of digits and place row is 200 by 75. Pulling its corner by 50 and 25 makes it
    // 250 by 100, and the digit box grows in proportion: 200 to 250 wide, and 40 * 100 / 75 = 53
    // high.
    QTest::newRow("resized") << "resize"
                             << "4022|十元|40.22|Read|50,50,250,53" + second +
                                    "78|||Read|50,350,100,40";
}

// Makes one edit by hand, then undoes and redoes it with both redo keys. After each step the rows,
// the outlines and the focus are compared.
void TestPageView::eachEditUndoneAndRedone()
{
    QFETCH(QString, edit);
    QFETCH(QString, after);
    PageView *view = openPage();
    QVERIFY(view);
    QCOMPARE(described(view->amounts()), QString::fromUtf8(ReadPage));
    QTableView *table = view->table();
    QSignalSpy read(view, &PageView::cropRead);
    const auto at = [&](int row, int column) {
        view->selectRow(row);
        // The table may be sorted, so the cell is looked up by its place on the page and mapped to
        // the table's own index before it becomes the current one.
        table->setCurrentIndex(view->order().mapFromSource(view->amounts().index(row, column)));
        table->setFocus();
    };
    if (edit == "digits") {
        // The current cell is in the value column on purpose: typing there has to change the
        // digits.
        at(1, PageAmountsModel::ValueColumn);
        type("154");
        press(QKeySequence(Qt::Key_Return));
    } else if (edit == "place") {
        at(2, PageAmountsModel::PlaceColumn);
        type("十元");
        press(QKeySequence(Qt::Key_Return));
    } else if (edit == "suzhou") {
        at(0, PageAmountsModel::SuzhouColumn);
        // Opened with F2, the editor holds the old text, which is selected so that typing replaces
        // it. The cases above start by typing and need no such step.
        press(QKeySequence(Qt::Key_F2));
        qobject_cast<QLineEdit *>(QApplication::focusWidget())->selectAll();
        type("〥〥 百元");
        press(QKeySequence(Qt::Key_Return));
    } else if (edit == "confirm") {
        at(1, PageAmountsModel::DigitsColumn);
        press(QKeySequence(Qt::CTRL | Qt::Key_Return));
    } else if (edit == "delete") {
        at(0, PageAmountsModel::DigitsColumn);
        press(QKeySequence(Qt::Key_Delete));
    } else if (edit == "add" || edit == "add over") {
        if (edit == "add")
            drag(view, QRectF(300, 120, 80, 40));
        else
            drag(view, QRectF(60, 55, 80, 30), Qt::ShiftModifier);
        QVERIFY(read.wait(20000));
    } else if (edit == "move") {
        // Begins well inside the outline, away from its edges, which makes it a move and not a
        // resize.
        drag(view, QRectF(150, 70, 40, 30));
    } else if (edit == "resize") {
        // From the lower right corner of the outline of the digit and place rows.
        drag(view, QRectF(250, 125, 50, 25));
    }
    // An editor hands its text over a little after the key, so the result is awaited and not
    // compared at once.
    QTRY_COMPARE(described(view->amounts()), after);
    // One edit is one step, also for a drag that passes through several positions.
    QCOMPARE(view->undoStack().count(), 1);
    // Once an edit is done the keys have to be back with the table, or the undo key below would go
    // elsewhere.
    QTRY_COMPARE(QApplication::focusWidget(), table);
    QCOMPARE(view->boxes().size(), view->amounts().rowCount());
    // The corners of the outlines as drawn, noted after the edit and compared after the redo, as
    // the picture could differ from the table's data.
    const auto outlines = [&] {
        QStringList shown;
        for (QGraphicsRectItem *box : view->boxes())
            shown.append(QStringLiteral("%1,%2").arg(box->rect().x()).arg(box->rect().y()));
        return shown.join(u' ');
    };
    const QString outlined = outlines();

    press(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QCOMPARE(described(view->amounts()), QString::fromUtf8(ReadPage));
    QVERIFY(!view->isWindowModified());
    QCOMPARE(QApplication::focusWidget(), table);
    press(QKeySequence(Qt::CTRL | Qt::Key_Y));
    QCOMPARE(described(view->amounts()), after);
    QCOMPARE(outlines(), outlined);
    press(QKeySequence(Qt::CTRL | Qt::Key_Z));
    // The second of the two redo keys, tried on the same step after another undo.
    press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    QCOMPARE(described(view->amounts()), after);
    QVERIFY(view->isWindowModified());
    QCOMPARE(QApplication::focusWidget(), table);
    QVERIFY(errors.isEmpty());
}

void TestPageView::typingDigitsThenTabToThePlace()
{
    PageView *view = openPage();
    QVERIFY(view);
    QTableView *table = view->table();
    view->selectRow(2);
    table->setCurrentIndex(view->order().index(2, PageAmountsModel::ValueColumn));
    table->setFocus();
    // Digits typed on the row, whatever its cell, replace its digits.
    type("79");
    auto *digits = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(digits);
    QCOMPARE(digits->text(), QStringLiteral("79"));
    // Enters the digits and opens the place row in one key, so that an amount can be typed in one
    // go.
    press(QKeySequence(Qt::Key_Tab));
    QCOMPARE(view->amounts().row(2).digits, QStringLiteral("79"));
    // Tab goes to the place row, which offers the places and units.
    auto *place = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    // Has to be another editor than the first: if the same one were still open, the Tab would have
    // moved nothing.
    QVERIFY(place && place != digits);
    QCOMPARE(table->currentIndex().column(), int(PageAmountsModel::PlaceColumn));
    QVERIFY(place->completer());
    place->completer()->setCompletionPrefix(QStringLiteral("萬"));
    QStringList offered;
    // A completer shows one match at a time through its current row, so the list is collected by
    // stepping through it.
    for (int i = 0; i < place->completer()->completionCount(); ++i) {
        place->completer()->setCurrentRow(i);
        offered.append(place->completer()->currentCompletion());
    }
    QVERIFY(offered.contains(QStringLiteral("萬元")));
    QVERIFY(offered.contains(QStringLiteral("萬兩")));
    // A place and a unit make a completion, but two places don't, in line with what an edit of the
    // place row accepts.
    QVERIFY(!offered.contains(QStringLiteral("萬萬")));
    QCOMPARE(offered.size(), 14); // 萬 alone and with each of its 13 units
    place->setText(QStringLiteral("十元"));
    press(QKeySequence(Qt::Key_Return));
    QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).text));
    qInfo() << described(view->amounts()) << QApplication::focusWidget()
            << QApplication::activePopupWidget() << place->text();
    QCOMPARE(view->amounts().index(2, PageAmountsModel::ValueColumn).data().toString(),
             QStringLiteral("79 元"));
    // Digits and place row are two steps, although they were typed without a pause.
    QCOMPARE(view->undoStack().count(), 2);
    QCOMPARE(QApplication::focusWidget(), table);
}

void TestPageView::keysListedOnce()
{
    PageView *view = openPage();
    QVERIFY(view);
    // Each key does one thing (Ctrl+Shift+Z was once given to redo twice).
    QMap<QString, QString> owner;
    for (QAction *act : view->actions())
        for (const QKeySequence &key : act->shortcuts()) {
            const QString name = key.toString();
            QVERIFY2(!owner.contains(name), qPrintable(name + u' ' + owner.value(name)));
            owner.insert(name, act->objectName());
        }
    // Redo has two keys, which is why the map runs from key to action and not the other way.
    const QMap<QString, QString> expected{{"Ctrl+Z", "undo"},
                                          {"Ctrl+Shift+Z", "redo"},
                                          {"Ctrl+Y", "redo"},
                                          {"F8", "nextDoubtful"},
                                          {"Shift+F8", "previousDoubtful"},
                                          {"Ctrl+Return", "confirm"},
                                          {"Del", "delete"},
                                          {"Ctrl+S", "save"},
                                          {"F1", "keys"}};
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QCOMPARE(owner.value(it.key()), it.value());
    // Every action with keys is in a menu, which shows them, and the help lists them.
    QList<QAction *> inMenus;
    // Looks one level deep, at the actions directly in each menu of the menu bar.
    for (QAction *menu : view->menuBar()->actions())
        inMenus += menu->menu()->actions();
    for (QAction *act : view->actions())
        if (!act->shortcuts().isEmpty())
            QVERIFY2(inMenus.contains(act), qPrintable(act->objectName()));
    QString help;
    // Read and closed once it is up, however long that takes on a busy machine.
    QTimer closer;
    connect(&closer, &QTimer::timeout, [&] {
        // Polled until the help is the active modal window. Triggering the action below doesn't
        // return while the box is open, so the timer has to be running before it.
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            help = box->text();
            box->accept();
            closer.stop();
        }
    });
    closer.start(10);
    view->action("keys")->trigger();
    // The help is searched for the names of the keys alone, so its wording can change freely.
    for (const char *key :
         {"F8", "Shift+F8", "Ctrl+Return", "Ctrl+Z", "Ctrl+Y", "Ctrl+Shift+Z", "Tab", "Del"})
        QVERIFY2(help.contains(QLatin1String(key)), key);
}

// A button that jumps when another becomes usable is easily missed by a hand already on its way.
// Both are measured while disabled and again when enabled.
void TestPageView::redoStaysPut()
{
    PageView *view = openPage();
    QVERIFY(view);
    auto *tools = view->findChild<QToolBar *>("PageTools");
    // The button that the tool bar made for the action; the action itself has no geometry.
    QWidget *redo = tools->widgetForAction(view->action("redo"));
    QWidget *undo = tools->widgetForAction(view->action("undo"));
    const QRect redoAt = redo->geometry();
    const QRect undoAt = undo->geometry();
    QVERIFY(!redo->isEnabled());
    view->selectRow(0);
    view->deleteRows();
    QVERIFY(undo->isEnabled());
    QCOMPARE(undo->geometry(), undoAt);
    view->undoStack().undo();
    QVERIFY(redo->isEnabled());
    QCOMPARE(redo->geometry(), redoAt);
    // The name of the step to redo goes to the status tip. In the button's text it would change
    // the width and push the neighbours aside.
    QCOMPARE(view->action("redo")->text(), QStringLiteral("重做(&R)"));
    QCOMPARE(view->action("redo")->statusTip(), QStringLiteral("刪除金額"));
}

void TestPageView::englishUnderAnEnglishLocale()
{
    // Set before the view is built, so that its menus and headers come out in English from the
    // start.
    PageWords::SetEnglish(true);
    PageView view(QStringLiteral("page.png"), blank(800, 600), threeAmounts(800, 600));
    view.show();
    // Finds any Chinese character. Amounts and place names keep theirs, so it is applied to menus
    // and to the names read aloud, not to the cells.
    const QRegularExpression han(QStringLiteral("\\p{Han}"));
    QStringList menus;
    for (QAction *menu : view.menuBar()->actions()) {
        menus.append(menu->text());
        for (QAction *act : menu->menu()->actions())
            QVERIFY2(!act->text().contains(han), qPrintable(act->text()));
    }
    // The ampersand marks the letter that opens the menu with Alt.
    QCOMPARE(menus, (QStringList{"&File", "&Edit", "&View", "&Help"}));
    QStringList headers;
    for (int column = 0; column < PageAmountsModel::ColumnCount; ++column)
        headers.append(view.amounts().headerData(column, Qt::Horizontal).toString());
    QCOMPARE(headers, (QStringList{"Picture", "Digits", "Place / unit", "Value", "Suzhou",
                                   "Confidence", "Status"}));
    QCOMPARE(view.amounts().index(1, PageAmountsModel::StatusColumn).data().toString(),
             QStringLiteral("to check"));
    QCOMPARE(view.amounts().index(2, PageAmountsModel::ValueColumn).data().toString(),
             QStringLiteral("?"));
    QCOMPARE(view.doubtText(), QStringLiteral("3 amounts, 2 to check"));
    QVERIFY(view.windowTitle().endsWith(QStringLiteral("page amounts")));
    for (QWidget *control : view.findChildren<QWidget *>())
        QVERIFY2(!control->accessibleName().contains(han), qPrintable(control->accessibleName()));
    // The refusal itself is tested elsewhere; here it is about the language of its message.
    QVERIFY(!view.amounts().setData(view.amounts().index(0, PageAmountsModel::PlaceColumn),
                                    QStringLiteral("萬萬")));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0].text, QStringLiteral("'萬萬' is not a place: a place name (十 百 千 萬 億 "
                                            "個位) and at most one unit after it, such as 萬元."));
    QVERIFY(view.amounts().setData(view.amounts().index(0, PageAmountsModel::PlaceColumn),
                                   QStringLiteral("萬元")));
    // 4022 with the 4 in the ten thousands gives 40220, and the unit stays as written.
    QCOMPARE(view.amounts().index(0, PageAmountsModel::ValueColumn).data().toString(),
             QStringLiteral("40220 元"));
}

void TestPageView::labelsDoNotOverlap_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("someShown");
    // Narrow, the page is small on the screen: no label has room beside its box.
    QTest::newRow("narrow") << 640 << false;
    QTest::newRow("1280") << 1280 << true;
    QTest::newRow("1920") << 1920 << true;
}

// Labels are placed next to their boxes where there is room. Those without room are hidden and
// their text moves to the tool tip, so no value is lost.
void TestPageView::labelsDoNotOverlap()
{
    QFETCH(int, width);
    QFETCH(bool, someShown);
    PageView view(QStringLiteral("crowded.png"), blank(800, 600), crowdedPage());
    view.resize(width, 800);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Called once the view has its final size, as the zoom that fits depends on it.
    view.canvas()->fitPicture();
    PageCanvas *canvas = view.canvas();
    QCOMPARE(view.labels().size(), 12);
    QList<QRectF> labels;
    for (qsizetype i = 0; i < view.labels().size(); ++i) {
        QGraphicsSimpleTextItem *label = view.labels()[i];
        // Hidden is fine as long as the text can still be had by pointing at the box.
        if (!label->isVisible()) {
            // No room on the picture: the value is on hover.
            QCOMPARE(view.boxes()[i]->toolTip(), label->text());
            continue;
        }
        // The position is mapped to the screen but the size is taken as it is, since a label isn't
        // scaled with the picture.
        labels.append(
            QRectF(canvas->mapFromScene(label->scenePos()), label->boundingRect().size()));
    }
    QCOMPARE(!labels.isEmpty(), someShown);
    // Compares each pair once. Boxes are shrunk by a pixel on each side, so a label that just
    // touches a box doesn't count as covering it.
    for (qsizetype i = 0; i < labels.size(); ++i) {
        for (qsizetype j = i + 1; j < labels.size(); ++j)
            QVERIFY2(!labels[i].intersects(labels[j]), qPrintable(QString::number(i)));
        // Nor over any amount's glyphs.
        for (QGraphicsRectItem *box : view.boxes())
            QVERIFY(!labels[i].intersects(onScreen(canvas, box->rect()).adjusted(1, 1, -1, -1)));
    }
    // Zoomed in, the labels are placed again, still apart.
    canvas->setZoom(canvas->zoom() * 3);
    QList<QRectF> zoomed;
    for (QGraphicsSimpleTextItem *label : view.labels())
        if (label->isVisible())
            zoomed.append(
                QRectF(canvas->mapFromScene(label->scenePos()), label->boundingRect().size()));
    for (qsizetype i = 0; i < zoomed.size(); ++i)
        for (qsizetype j = i + 1; j < zoomed.size(); ++j)
            QVERIFY(!zoomed[i].intersects(zoomed[j]));
    QVERIFY(zoomed.size() >= labels.size());
}

void TestPageView::thePictureFollowsTheSelection()
{
    PageView page(QStringLiteral("crowded.png"), blank(800, 600), crowdedPage());
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    PageView *view = &page;
    PageCanvas *canvas = view->canvas();
    // Small enough that a digit row of 60 pixels is 12 high on the screen. Reaching the 28 asked
    // for below takes a zoom by the view itself.
    canvas->setZoom(0.2);
    // The amount in the middle of the page.
    view->selectRow(4);
    const QRectF box = onScreen(canvas, view->boxes()[4]->rect());
    // Readable: the row is at least 28 pixels high on the screen, and in the middle of it.
    QVERIFY2(box.height() >= 28, qPrintable(QString::number(box.height())));
    QVERIFY(canvas->viewport()->rect().contains(box.toRect()));
    QVERIFY2(QLineF(box.center(), QRectF(canvas->viewport()->rect()).center()).length() < 20,
             qPrintable(QStringLiteral("%1,%2 in %3x%4 at %5")
                            .arg(box.center().x())
                            .arg(box.center().y())
                            .arg(canvas->viewport()->width())
                            .arg(canvas->viewport()->height())
                            .arg(canvas->zoom())));
    // Each row shows its crop: the digit and place rows as written.
    for (int row = 0; row < 12; ++row) {
        const QPixmap crop = view->amounts()
                                 .index(row, PageAmountsModel::CropColumn)
                                 .data(Qt::DecorationRole)
                                 .value<QPixmap>();
        QVERIFY(!crop.isNull());
        const QSize most = PageAmountsModel::CropSize;
        // One side fills the space for a crop and the other stays within it, so the crop is as
        // large as it can be with its proportions kept.
        QVERIFY(crop.width() == most.width() || crop.height() == most.height());
        QVERIFY(crop.width() <= most.width() && crop.height() <= most.height());
    }
    // The value column is as wide as its values.
    QTableView *table = view->table();
    const int needed = table->fontMetrics().horizontalAdvance(QStringLiteral("1234 元"));
    QVERIFY(table->columnWidth(PageAmountsModel::ValueColumn) > needed);
}

// The same kept corrections, once accepted and once declined.
void TestPageView::autosaveOfferedBack_data()
{
    QTest::addColumn<bool>("take");
    QTest::newRow("taken back") << true;
    QTest::newRow("started afresh") << false;
}

void TestPageView::autosaveOfferedBack()
{
    QFETCH(bool, take);
    int asked = 0;
    int offered = -1;
    // The hook gets the number of corrections on offer, which the user needs to decide. It is
    // counted here so that a question too many or too few is noticed.
    PageView::SetRestoreQuestion([&](PageView &, int corrections) {
        ++asked;
        offered = corrections;
        return take;
    });
    PageView *view = openPage();
    QVERIFY(view);
    // init() emptied the folder, so a first opening has nothing to offer.
    QCOMPARE(asked, 0);
    QAbstractItemModel *table = view->table()->model();
    QVERIFY(table->setData(table->index(0, PageAmountsModel::DigitsColumn), "4023"));
    view->selectRow(2);
    view->deleteRows();
    // Kept as made, beside the settings, under the picture's content.
    const QString path = view->autosavePath();
    QVERIFY(path.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Reads the file back while the view is still open: corrections are kept as they are made, not
    // when the view closes.
    const auto kept = ReviewFromAutosave(file.readAll());
    QVERIFY(kept);
    QCOMPARE(kept->Size(), std::size_t(2));
    QCOMPARE(kept->At(0).amount.reading.digits, "4023");
    QCOMPARE(kept->At(0).status, quenzar::recognition::review::Status::Corrected);
    // The window dies: nothing asked, nothing saved but the autosave.
    delete view;
    QVERIFY(QFile::exists(path));

    // The same blank picture again; the autosave goes by the picture's content, so it is
    // recognised although it was pasted anew.
    view = openPage();
    QVERIFY(view);
    // Awaited, because the question may come up after the view has opened and openPage() has
    // returned.
    QTRY_COMPARE(asked, 1);
    QCOMPARE(offered, 2); // one amount typed, one deleted
    if (take) {
        QCOMPARE(described(view->amounts()),
                 QStringLiteral("4023|十元|40.23|Corrected|50,50,200,40;153|百兩|153|Read|"
                                "50,200,150,40"));
        QVERIFY(view->isWindowModified());
        QCOMPARE(view->boxes().size(), 2);
        QCOMPARE(view->doubtText(), QStringLiteral("2 個金額，1 個需要核對"));
        // The corrections come back as the state the view starts from, not as steps, so there is
        // nothing to undo, yet they count as unsaved.
        QVERIFY(!view->undoStack().canUndo());
    } else {
        QCOMPARE(described(view->amounts()), QString::fromUtf8(ReadPage));
        QVERIFY(!view->isWindowModified());
    }
    // Another picture is not asked about.
    QImage other = blank(PageWidth, 600);
    other.setPixel(3, 3, qRgb(0, 0, 0));
    QSignalSpy opened(window.get(), &TMain_Frm::pageOpened);
    paste(other);
    QVERIFY(opened.wait(20000));
    QTest::qWait(50);
    QCOMPARE(asked, 1);
    // Closed without saving, the corrections are let go.
    PageView::SetCloseQuestion([](PageView &) { return PageView::CloseAnswer::Discard; });
    if (take) {
        QVERIFY(view->close());
        // Discarding is a decision, so the kept file goes with it; otherwise the same question
        // would return at the next opening.
        QVERIFY(!QFile::exists(path));
    }
}

// Two things that can overtake the question before it is answered.
void TestPageView::aCommandWhileAskedToTakeBack_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("the view closed") << "close";
    QTest::newRow("an edit made") << "edit";
}

void TestPageView::aCommandWhileAskedToTakeBack()
{
    QFETCH(QString, meanwhile);
    PageView *view = openPage();
    QVERIFY(view);
    QAbstractItemModel *table = view->table()->model();
    QVERIFY(table->setData(table->index(0, PageAmountsModel::DigitsColumn), "4023"));
    // Leaves an autosave with 4023 behind, to be offered when the picture comes again.
    delete view;
    int asked = 0;
    // Acts on the view from inside its own question and then answers yes. The view has to look
    // again at its state before it puts the kept corrections in place.
    PageView::SetRestoreQuestion([&](PageView &asking, int) {
        ++asked;
        if (meanwhile == "close") {
            delete &asking;
        } else {
            QAbstractItemModel *cells = asking.table()->model();
            cells->setData(cells->index(1, PageAmountsModel::DigitsColumn), "154");
        }
        return true;
    });
    QSignalSpy opened(window.get(), &TMain_Frm::pageOpened);
    // Pasted by hand and not with openPage(), which would go on using the view while the question
    // is already deleting it.
    paste(blank(PageWidth, 600));
    QVERIFY(opened.wait(20000));
    const QPointer<PageView> again(opened.first().first().value<PageView *>());
    QTRY_COMPARE(asked, 1);
    QTest::qWait(20);
    if (meanwhile == "close") {
        QVERIFY(again.isNull());
        QCOMPARE(window->pageViews().size(), 0);
        return;
    }
    // The edit made while asked is kept; what was kept before is not put over it.
    QCOMPARE(again->amounts().row(0).digits, QStringLiteral("4022"));
    QCOMPARE(again->amounts().row(1).digits, QStringLiteral("154"));
    // The one step is the edit made during the question, so it can be undone as usual.
    QCOMPARE(again->undoStack().count(), 1);
}

// An editor is open with 154 typed and not entered when something else happens. The typed digits
// have to be entered first or stay in the editor, but not be lost or land in another row.
void TestPageView::commandsWhileAnEditIsOpen_data()
{
    QTest::addColumn<QString>("then");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("steps");

    // Two steps, the digits typed and then the deletion: the first undo brings the row back with
    // 154, not with the 153 as read.
    QTest::newRow("delete clicked") << "delete"
                                    << "4022;78" << 2;
    // One step: the digits typed. The row is then a corrected one, with no doubt left to confirm.
    QTest::newRow("confirm") << "confirm"
                             << "4022;154;78" << 1;
    // The rectangle at y 120 is put in above the row being edited, which moves from 1 to 2; the
    // editor has to move along with its amount.
    QTest::newRow("a rectangle read") << "crop"
                                      << "4022;9;154;78" << 2;
    QTest::newRow("a new picture") << "picture"
                                   << "4022;154;78" << 1;
}

void TestPageView::commandsWhileAnEditIsOpen()
{
    QFETCH(QString, then);
    QFETCH(QString, after);
    QFETCH(int, steps);
    PageView *view = openPage();
    QVERIFY(view);
    QSignalSpy read(view, &PageView::cropRead);
    QTableView *table = view->table();
    if (then == "crop") {
        // Its reading waits at the gate until the editor is open.
        drag(view, QRectF(300, 120, 61, 30));
        QTRY_VERIFY(m_cropGate->waitedAt());
    }
    view->selectRow(1);
    table->setCurrentIndex(view->order().index(1, PageAmountsModel::DigitsColumn));
    table->setFocus();
    // The digits typed and not yet entered.
    type("154");
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    QSignalSpy opened(window.get(), &TMain_Frm::pageOpened);
    if (then == "delete") {
        auto *tools = view->findChild<QToolBar *>("PageTools");
        // Clicked with the mouse, since the delete key would be taken by the editor as a deletion
        // of text.
        QTest::mouseClick(tools->widgetForAction(view->action("delete")), Qt::LeftButton);
    } else if (then == "confirm") {
        press(QKeySequence(Qt::CTRL | Qt::Key_Return));
        QCOMPARE(view->currentRow(), 2);
    } else if (then == "crop") {
        m_cropGate->open();
        QVERIFY(read.wait(20000));
        // The editor keeps the keys, and its amount.
        QCOMPARE(QApplication::focusWidget(), editor);
        press(QKeySequence(Qt::Key_Return));
    } else if (then == "picture") {
        // One pixel higher than the first page, so it is another picture and the first one's
        // autosave isn't offered. The paste moves the focus to the window's box and so ends the
        // edit.
        paste(blank(PageWidth, 601));
        QVERIFY(opened.wait(20000));
    }
    QStringList digits;
    for (const PageRow &row : view->amounts().rows())
        digits.append(row.digits);
    QCOMPARE(digits.join(u';'), after);
    QCOMPARE(view->undoStack().count(), steps);
    QVERIFY(errors.isEmpty());
    // Each undone in turn, back to the page as read.
    while (view->undoStack().canUndo())
        view->undoStack().undo();
    // The held digits and the other change must each have left a step that undoes cleanly.
    QCOMPARE(described(view->amounts()), QString::fromUtf8(ReadPage));
}

void TestPageView::keysToCorrectAPage()
{
    // The page as read has two doubtful amounts: 153 read right, and 78 whose place row was
    // not read (十元). From the view's opening, the keys a historian presses to finish it.
    PageView *view = openPage();
    QVERIFY(view);
    // Set after the view has opened, so that pasting the picture isn't counted.
    m_keys = 0;
    // F8 goes to 153, Ctrl+Return confirms it and goes on to 78, and Right moves to the place row.
    // With two characters and Enter that makes 6 presses.
    press(QKeySequence(Qt::Key_F8));
    press(QKeySequence(Qt::CTRL | Qt::Key_Return));
    press(QKeySequence(Qt::Key_Right));
    type("十元");
    press(QKeySequence(Qt::Key_Return));
    QCOMPARE(view->amounts().doubtfulCount(), 0);
    QCOMPARE(described(view->amounts()),
             QStringLiteral("4022|十元|40.22|Read|50,50,200,40;153|百兩|153|Confirmed|"
                            "50,200,150,40;78|十元|78|Corrected|50,350,100,40"));
    qInfo("keys to correct the page: %d", m_keys);
    QCOMPARE(m_keys, 6);
}

// Two formats that can be read back, each opened from the command line and through the menu of
// another view.
void TestPageView::aSavedPageOpensAgain_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("fromTheMenu");
    QTest::newRow("PAGE XML, command line") << "page.xml" << false;
    QTest::newRow("PAGE XML, File > Open") << "page.xml" << true;
    QTest::newRow("JSON, command line") << "page.json" << false;
    QTest::newRow("JSON, File > Open") << "page.json" << true;
}

void TestPageView::aSavedPageOpensAgain()
{
    QFETCH(QString, fileName);
    QFETCH(bool, fromTheMenu);
    const QString picture = m_dir->filePath("ledger.png");
    QVERIFY(blank(PageWidth, 600).save(picture));
    QSignalSpy opened(window.get(), &TMain_Frm::pageOpened);
    window->openPictures({picture});
    QVERIFY(opened.wait(20000));
    // Taken out of the spy, so that it is empty again and the next opening can be told from this
    // one.
    PageView *view = opened.takeFirst().first().value<PageView *>();
    QAbstractItemModel *table = view->table()->model();
    QVERIFY(table->setData(table->index(1, PageAmountsModel::DigitsColumn), "183"));
    view->selectRow(2);
    // The third amount has no value; confirming it must carry over into the file, or it would be
    // doubtful again when reopened.
    view->confirmAndNext();
    const QString saved = m_dir->filePath(fileName);
    int asked = 0;
    // Counts how often a file name is asked for, which tells a first save from a save to the file
    // already known.
    SaveDialog::SetRunner([&](const SaveDialog &) -> std::optional<QString> {
        ++asked;
        return saved;
    });
    QVERIFY(view->save());
    QCOMPARE(asked, 1);
    QVERIFY(view->close());

    // Opens the saved page by either route and returns its view. The signal can arrive before the
    // call returns, so the spy is looked at before it is waited on.
    const auto reopen = [&](PageView *from) -> PageView * {
        if (from) {
            PageView::SetOpenRunner([&](PageView &) { return saved; });
            from->action("open")->trigger();
        } else {
            window->openPictures({saved});
        }
        // A saved page opens at once, with no reading to wait for.
        if (opened.isEmpty() && !opened.wait(20000))
            return nullptr;
        return opened.takeFirst().first().value<PageView *>();
    };
    PageView *other = nullptr;
    if (fromTheMenu) {
        // From a view of another page.
        QSignalSpy more(window.get(), &TMain_Frm::pageOpened);
        // A picture of another height, so no saved page or autosave belongs to it.
        paste(blank(PageWidth, 601));
        QVERIFY(more.wait(20000));
        other = more.first().first().value<PageView *>();
        // This spy has seen the extra view open as well; left in, that signal would be taken for
        // the reopened page.
        opened.clear();
    }
    view = reopen(other);
    QVERIFY(view);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).text));
    QCOMPARE(view->pictureName(), QStringLiteral("ledger.png"));
    // The confirmed third amount comes back as corrected, and the boxes return to the pixel. The
    // picture's name is that of the picture, not of the file opened.
    QCOMPARE(described(view->amounts()),
             QStringLiteral("4022|十元|40.22|Read|50,50,200,40;183|百兩|183|Corrected|"
                            "50,200,150,40;78|||Corrected|50,350,100,40"));
    QCOMPARE(view->doubtText(), QStringLiteral("3 個金額，0 個需要核對"));
    QCOMPARE(view->canvas()->scene()->sceneRect(), QRectF(0, 0, PageWidth, 600));
    QVERIFY(!view->isWindowModified());
    QCOMPARE(view->savePath(), saved);
    // Save writes to it again, without asking.
    QVERIFY(table = view->table()->model());
    // A table model goes with its view, so it was fetched again from the reopened one just before.
    QVERIFY(table->setData(table->index(0, PageAmountsModel::DigitsColumn), "4023"));
    // The edit is kept at once; the save that follows takes its place, and the kept file is
    // removed.
    QVERIFY(QFile::exists(view->autosavePath()));
    QVERIFY(view->save());
    // Still 1: the page knows the file it came from and saves there without a dialog.
    QCOMPARE(asked, 1);
    // Saved, nothing is kept beside the settings.
    QVERIFY(!QFile::exists(view->autosavePath()));
    QVERIFY(view->close());
    view = reopen(nullptr);
    QVERIFY(view);
    QCOMPARE(view->amounts().row(0).value, QStringLiteral("40.23"));
    QCOMPARE(view->amounts().row(0).status, PageRow::Status::Corrected);
    // Saved in another folder, it names its picture from there, and opens again.
    QVERIFY(QDir(m_dir->path()).mkpath("elsewhere"));
    const QString moved = m_dir->filePath("elsewhere/" + fileName);
    // Replaces the earlier hook, which would have answered with the old file.
    SaveDialog::SetRunner([&](const SaveDialog &) -> std::optional<QString> { return moved; });
    QVERIFY(view->saveAs());
    QCOMPARE(view->savePath(), moved);
    QVERIFY(view->close());
    window->openPictures({moved});
    // Checked without waiting: reading a saved page needs no worker, so the view is there when the
    // call returns.
    QVERIFY(!opened.isEmpty());
    view = opened.takeFirst().first().value<PageView *>();
    QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).text));
    QCOMPARE(view->amounts().row(0).value, QStringLiteral("40.23"));

    // A saved page whose picture is gone is refused, with its words.
    QVERIFY(view->close());
    // Page files name their picture and don't contain it, so without the picture there is nothing
    // to show the amounts on.
    QVERIFY(QFile::remove(picture));
    window->openPictures({saved});
    QTRY_COMPARE(errors.size(), 1);
    QVERIFY2(errors[0].text.startsWith(QStringLiteral("無法開啟「%1」").arg(saved)),
             qPrintable(errors[0].text));
}

// The files lie in a folder beside the picture's. The two XML formats name the picture relative to
// their own folder; for JSON the test asks just for the end of the path.
void TestPageView::savedInAnotherFolder_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("pictureNamed");
    QTest::newRow("PAGE XML") << "out/page.xml"
                              << "imageFilename=\"../scans/ledger.png\"";
    QTest::newRow("ALTO") << "out/page.alto.xml"
                          << "<fileName>../scans/ledger.png</fileName>";
    QTest::newRow("JSON") << "out/page.json"
                          << "/scans/ledger.png\"";
}

void TestPageView::savedInAnotherFolder()
{
    // A picture opened by a path relative to where the program runs, its page saved into
    // another folder, also named from here: opened from there, the same page and picture.
    QFETCH(QString, fileName);
    QFETCH(QString, pictureNamed);
    const QString here = QDir::currentPath();
    // Puts the working folder back on leaving, also when a failed check returns early. The tests
    // after this one would otherwise run in a folder that has been removed.
    const auto back = qScopeGuard([&] { QDir::setCurrent(here); });
    QVERIFY(QDir::setCurrent(m_dir->path()));
    QVERIFY(QDir().mkpath("scans") && QDir().mkpath("out"));
    QVERIFY(blank(PageWidth, 600).save("scans/ledger.png"));
    QSignalSpy opened(window.get(), &TMain_Frm::pageOpened);
    window->openPictures({QStringLiteral("scans/ledger.png")});
    QVERIFY(opened.wait(20000));
    PageView *view = opened.takeFirst().first().value<PageView *>();
    // The path is made absolute on opening, so it stays right if the working folder changes later.
    QCOMPARE(view->picturePath(), m_dir->filePath("scans/ledger.png"));
    QAbstractItemModel *table = view->table()->model();
    QVERIFY(table->setData(table->index(1, PageAmountsModel::DigitsColumn), "183"));
    // The amount with no value confirmed: no longer doubtful, in the file as in the view.
    view->selectRow(2);
    view->confirmAndNext();
    const QString amounts = described(view->amounts());
    QCOMPARE(view->doubtText(), QStringLiteral("3 個金額，0 個需要核對"));
    // The answer is a path relative to the working folder, unlike in the other save tests.
    SaveDialog::SetRunner([&](const SaveDialog &) -> std::optional<QString> { return fileName; });
    QVERIFY(view->save());
    QVERIFY(view->close());
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString bytes = QString::fromUtf8(file.readAll());
    // A path relative to the working folder, scans/ledger.png, would point into out/ when read
    // from there; it has to lead one folder up first.
    QVERIFY2(bytes.contains(pictureNamed), qPrintable(bytes.left(600)));

    window->openPictures({fileName});
    // Ends on an error too, so that a refusal is shown by its message and not by a timeout.
    QTRY_VERIFY(!opened.isEmpty() || !errors.isEmpty());
    QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).text));
    view = opened.takeFirst().first().value<PageView *>();
    QCOMPARE(view->picturePath(), m_dir->filePath("scans/ledger.png"));
    QCOMPARE(view->pictureName(), QStringLiteral("ledger.png"));
    // The documents keep one mark for the person's work: confirmed comes back as corrected.
    QCOMPARE(described(view->amounts()), QString(amounts).replace(QStringLiteral("|Confirmed|"),
                                                                  QStringLiteral("|Corrected|")));
    QCOMPARE(view->doubtText(), QStringLiteral("3 個金額，0 個需要核對"));
    QCOMPARE(view->canvas()->scene()->sceneRect(), QRectF(0, 0, PageWidth, 600));
    QVERIFY(view->close());
}

// Not a test: the README's pictures of the view, at 1280 pixels in both languages, of the
// picture QUENZAR_PAGE_VIEW_PICTURE (the test page by default) read with the models.
void TestPageView::screenshots()
{
    const QString folder = qEnvironmentVariable("QUENZAR_PAGE_VIEW_SHOTS");
    if (folder.isEmpty())
        QSKIP("QUENZAR_PAGE_VIEW_SHOTS names no folder for the page view's screenshots");
    QString picture = qEnvironmentVariable("QUENZAR_PAGE_VIEW_PICTURE");
    if (picture.isEmpty())
        picture = QStringLiteral(QUENZAR_TEST_PAGES "/page-41-000.jpg");
    // Read with the models.
    makeWindow();
    // Page and models are the same in both rounds and just the words change, so the two pictures
    // can be set side by side.
    for (const bool english : {false, true}) {
        PageWords::SetEnglish(english);
        QSignalSpy opened(window.get(), &TMain_Frm::pageOpened);
        window->openPictures({picture});
        QVERIFY(opened.wait(120000));
        PageView *view = opened.first().first().value<PageView *>();
        view->resize(1280, 800);
        QVERIFY(QTest::qWaitForWindowExposed(view));
        // Gives the layout and the labels time to settle at the new size before the picture is
        // taken.
        QTest::qWait(200);
        // Two jumps, so that the picture shows a selected doubtful row when the page has one.
        view->action("nextDoubtful")->trigger();
        view->action("nextDoubtful")->trigger();
        QTest::qWait(200);
        const QString path = folder + (english ? QStringLiteral("/page-view-en.png")
                                               : QStringLiteral("/page-view.png"));
        QVERIFY(view->grab().save(path));
        qInfo("%s", qPrintable(path));
        // The marks are cleared and the view removed, so that the second round opens a fresh view
        // in the other language.
        view->setWindowModified(false);
        delete view;
    }
}

// Not a test: the keys a historian presses to correct a real page to what is written, the page
// and its amounts by hand named by QUENZAR_PAGE_TRUTH (left-page.json of the ledger pages), read
// with the models. Each amount read is matched to the written one whose digit row it overlaps
// most; the keys go down the table: to a row by F8 when it is the next doubtful one, else by the
// arrows; a right but doubtful amount is confirmed (Ctrl+Return), a wrong one typed over (its
// digits, then Tab and its place row when that is wrong too, then Enter), one found where none
// is written deleted, and one missed drawn (a drag) and typed.
void TestPageView::keysForALedgerPage()
{
    const QString truthPath = qEnvironmentVariable("QUENZAR_PAGE_TRUTH");
    if (truthPath.isEmpty())
        QSKIP("QUENZAR_PAGE_TRUTH names no page read by hand");
    QFile truthFile(truthPath);
    QVERIFY(truthFile.open(QIODevice::ReadOnly));
    const QJsonObject truth = QJsonDocument::fromJson(truthFile.readAll()).object();
    // Read with the models.
    makeWindow();
    QSignalSpy opened(window.get(), &TMain_Frm::pageOpened);
    // The picture is named relative to the file with the truth, so the two can be moved together.
    window->openPictures({QFileInfo(truthPath).dir().filePath(truth["image"].toString())});
    QVERIFY(opened.wait(120000));
    PageView *view = opened.first().first().value<PageView *>();
    QVERIFY(QTest::qWaitForWindowActive(view));
    // One amount as a person read it. Place and unit are joined, as the view keeps them in a
    // single row and is compared with this text.
    struct Written
    {
        QRect box;
        QString digits;
        QString placeRow;
    };
    QList<Written> written;
    for (const QJsonValue &value : truth["amounts"].toArray()) {
        const QJsonObject amount = value.toObject();
        const QJsonArray box = amount["box"].toArray();
        written.append({QRect(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt()),
                        amount["digits"].toString(),
                        amount["place"].toString() + amount["unit"].toString()});
    }
    // The shared area in pixels, taken in 64 bits so that large boxes can't overflow. Boxes that
    // don't meet give 0 and so never count as a match.
    const auto overlap = [](const QRect &a, const QRect &b) {
        const QRect shared = a.intersected(b);
        return shared.isEmpty() ? 0LL : qint64(shared.width()) * shared.height();
    };
    // Noted before the loop, which deletes rows and changes the count.
    const int read = view->amounts().rowCount();
    int right = 0, confirmed = 0, typed = 0, deleted = 0, drawn = 0;
    m_keys = 0;
    QTableView *table = view->table();
    table->setFocus();
    QList<bool> found(written.size(), false);
    // Goes to a row the cheapest way it knows: F8 if that jump ends exactly there, else one arrow
    // key per row. Being there already costs nothing, as after a confirmation that went on to this
    // row.
    const auto goTo = [&](int row) {
        const int current = view->currentRow();
        if (row == current)
            return;
        // Asks the same question the F8 key asks, from the current row or from none, so the
        // outcome is known before the key is spent.
        const auto next = view->amounts().review().NextDoubtful(
            current < 0 ? std::nullopt : std::optional<std::size_t>(current));
        if (next && int(*next) == row) {
            press(QKeySequence(Qt::Key_F8));
        } else {
            for (int i = current; i < row; ++i)
                press(QKeySequence(Qt::Key_Down));
            for (int i = current; i > row; --i)
                press(QKeySequence(Qt::Key_Up));
        }
        QCOMPARE(view->currentRow(), row);
    };
    // The count is asked for on each pass, because deletions shorten the table.
    for (int row = 0; row < view->amounts().rowCount(); ++row) {
        // A copy, since the keys pressed below change the row in the view.
        const PageRow amount = view->amounts().row(row);
        int best = -1;
        qint64 most = 0;
        // Takes the written amount with the largest shared area among those not matched yet, so
        // one written amount can't be given to two rows.
        for (qsizetype i = 0; i < written.size(); ++i)
            if (!found[i] && overlap(written[i].box, amount.box) > most) {
                most = overlap(written[i].box, amount.box);
                best = int(i);
            }
        if (best < 0) {
            goTo(row);
            press(QKeySequence(Qt::Key_Delete));
            ++deleted;
            // The next row has moved up into this number; without stepping back it would be left
            // out.
            --row;
            continue;
        }
        found[best] = true;
        const Written &want = written[best];
        const bool digitsRight = amount.digits == want.digits;
        const bool placeRight = amount.placeRow == want.placeRow;
        if (digitsRight && placeRight) {
            ++right;
            // A right amount that isn't doubtful costs no key at all, which is what the count is
            // meant to show.
            if (amount.doubtful()) {
                goTo(row);
                // Ctrl+Return goes on to the next doubtful amount itself.
                press(QKeySequence(Qt::CTRL | Qt::Key_Return));
                ++confirmed;
            }
            continue;
        }
        goTo(row);
        // Digits typed on the row, whatever its cell, go to its digits.
        type(want.digits);
        if (!placeRight) {
            press(QKeySequence(Qt::Key_Tab));
            type(want.placeRow);
        }
        press(QKeySequence(Qt::Key_Return));
        ++typed;
    }
    // Written amounts that no row matched are counted here and no row is made for them, so the
    // comparison at the end leaves them out.
    for (qsizetype i = 0; i < written.size(); ++i)
        if (!found[i])
            ++drawn;
    qInfo("%d amounts written, %d read: %d right (%d of them confirmed), %d typed over, %d "
          "deleted, %d missed; %d keys",
          int(written.size()), read, right, confirmed, typed, deleted, drawn, m_keys);
    // Whatever was doubtful has been confirmed, typed over or deleted by now, so no doubt may
    // remain.
    QCOMPARE(view->amounts().doubtfulCount(), 0);
    // The page now holds what is written.
    int matching = 0;
    for (const PageRow &amount : view->amounts().rows())
        for (const Written &want : written)
            if (overlap(want.box, amount.box) > 0 && amount.digits == want.digits &&
                amount.placeRow == want.placeRow)
                ++matching;
    // Checks the whole page anew against the truth, so that an edit which landed in the wrong row
    // is found even though the counts are right.
    QCOMPARE(matching, int(written.size()) - drawn);
    view->setWindowModified(false);
}

// Makes the application and runs the slots. The moc output has to be included here because the
// class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestPageView)
#include "tst_pageview.moc"
