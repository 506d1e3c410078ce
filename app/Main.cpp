// SPDX-License-Identifier: MIT
#include "Main.h"

#include "ErrorDisplay.h"
#include "ExportBytes.h"
#include "ExportFile.h"
#include "MakerSettings.h"
#include "MemoWrap.h"
#include "PageView.h"
#include "PendingEvents.h"
#include "PictureInput.h"
#include "PictureMessages.h"
#include "PreviewLine.h"
#include "PreviewWriter.h"
#include "SuzhouDecoder.h"
#include "SuzhouEncoder.h"
#include "SuzhouPart.h"
#include "ui_Main.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QStyle>
#include <QUrl>

#include <cmath>

TMain_Frm *Main_Frm = nullptr;

namespace {

// The layout is stored for a window font whose text comes out 13 pixels high.
constexpr int StoredTextHeight = 13;

std::u16string_view view(const QString &text)
{
    return {reinterpret_cast<const char16_t *>(text.utf16()),
            static_cast<std::size_t>(text.size())};
}

// A plain widget is exposed to assistive technology as a filler; the window is a dialog.
QAccessibleInterface *windowAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("TMain_Frm") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Dialog);
    return nullptr;
}

void exposeAsDialog()
{
    static const bool installed = [] {
        QAccessible::installFactory(windowAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

// Thrown at an event point to end a command that was superseded or whose window is closing; the
// command ends there without a message.
struct CommandStopped
{
};

// Enter (Return or the keypad's Enter) on a focused button presses it, as Space does.
class EnterPressesButton : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        if (!key->isAutoRepeat())
            static_cast<QAbstractButton *>(watched)->click();
        return true;
    }
};

// True when @p text shows whole in @p box.
bool fitsIn(const QLineEdit *box, const QString &text)
{
    // A line box draws its text inside its frame and a margin of 2 pixels on either side.
    constexpr int TextMargin = 2;
    const QMargins margins = box->textMargins();
    const int frame =
        box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box) : 0;
    const int room =
        box->contentsRect().width() - margins.left() - margins.right() - 2 * (frame + TextMargin);
    return box->fontMetrics().horizontalAdvance(text) <= room;
}

int scaled(int length, double factor)
{
    return static_cast<int>(std::lround(length * factor));
}

} // namespace

quenzar::IntegerReading ReadIntegerBox(const QLineEdit *box)
{
    return quenzar::ReadInteger(box->text().toStdString());
}

TMain_Frm::TMain_Frm(Readers readers, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TMain_Frm>()), m_cropReader(readers.crop)
{
    QFont windowFont = font();
    windowFont.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans"),
                            QStringLiteral("Noto Sans CJK TC")});
    windowFont.setPixelSize(11);
    setFont(windowFont);

    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    ui->Label14->setText(QString::fromUtf16(QUENZAR_MAKER_NOTICE));
    ui->Label14->setAccessibleName(ui->Label14->text());

    ErrorDisplay::KeepMessageBoxesPlain();
    MemoWrap::Install(ui->View_Meo);
    exposeAsDialog();

    ui->From_Upd->setBuddy(ui->From_Eit);
    ui->From_Upd->setArrowNames(QStringLiteral("增加 連貫數字 由"),
                                QStringLiteral("減少 連貫數字 由"));
    ui->From_Upd->setRange(1, 32767);
    ui->From_Upd->setPosition(1);
    ui->To_Upd->setBuddy(ui->To_Eit);
    ui->To_Upd->setArrowNames(QStringLiteral("增加 連貫數字 到"),
                              QStringLiteral("減少 連貫數字 到"));
    ui->To_Upd->setRange(1, 32767);
    ui->To_Upd->setPosition(1000);

    scaleLayout();

    auto *enter = new EnterPressesButton(this);
    for (QPushButton *button : findChildren<QPushButton *>())
        button->installEventFilter(enter);

    connect(ui->Make_Btn, &QPushButton::clicked, this, &TMain_Frm::Make_BtnClick);
    connect(ui->Make1_Btn, &QPushButton::clicked, this, &TMain_Frm::Make1_BtnClick);
    connect(ui->Make3_Btn, &QPushButton::clicked, this, &TMain_Frm::Make3_BtnClick);
    connect(ui->Save_Btn, &QPushButton::clicked, this, &TMain_Frm::Save_BtnClick);
    connect(ui->SaveExcel_Btn, &QPushButton::clicked, this, &TMain_Frm::SaveExcel_BtnClick);
    connect(ui->Exit_Btn, &QPushButton::clicked, this, &TMain_Frm::Exit_BtnClick);
    connect(ui->Label14, &ClickLabel::clicked, this, &TMain_Frm::Label14Click);
    auto *pictures = new PictureInput(ui->QuenzarToNumber_Eit);
    connect(pictures, &PictureInput::pictureGiven, this, &TMain_Frm::QuenzarToNumber_EitPicture);
    connect(pictures, &PictureInput::fileGiven, this, &TMain_Frm::QuenzarToNumber_EitPictureFile);
    connect(pictures, &PictureInput::pictureDataGiven, this, [this](const QByteArray &bytes) {
        if (!m_closeRequested)
            m_pictures->readPictureData(bytes);
    });
    connect(pictures, &PictureInput::menuChosen, this, &TMain_Frm::ReadPicture_MenuClick);
    m_pictures =
        std::make_unique<PictureReading>(this, ui->QuenzarToNumber_Eit, std::move(readers));
    connect(m_pictures.get(), &PictureReading::pictureRead, this, &TMain_Frm::showReading);
    // The doubt is the reading's: an edit of the box, or another text in it, ends it.
    connect(ui->QuenzarToNumber_Eit, &QLineEdit::textChanged, this,
            [this] { showDoubt(QString()); });
    connect(m_pictures.get(), &PictureReading::pictureRefused, this, &TMain_Frm::showRefusal);
    connect(m_pictures.get(), &PictureReading::pageRead, this, &TMain_Frm::showPage);
    connect(m_pictures.get(), &PictureReading::readingEnded, this, &TMain_Frm::nextPicture,
            Qt::QueuedConnection);
    connect(m_pictures.get(), &PictureReading::cancelled, this,
            [this] { m_picturesToOpen.clear(); });

    ui->From_Eit->setFocus();
    if (!Main_Frm)
        Main_Frm = this;
}

TMain_Frm::~TMain_Frm()
{
    // The reading goes first, so that no page opens while the window goes.
    m_pictures.reset();
    for (const QPointer<PageView> &view : std::as_const(m_pageViews))
        delete view.data();
    if (Main_Frm == this)
        Main_Frm = nullptr;
}

void TMain_Frm::scaleLayout()
{
    // The layout grows or shrinks with the window font, as it would on a screen whose font
    // comes out at another height than the one the layout was drawn for.
    m_layoutScale = double(QFontMetrics(font()).height()) / StoredTextHeight;
    const QSize client(scaled(351, m_layoutScale), scaled(456, m_layoutScale));
    if (m_layoutScale != 1.0) {
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            const QRect r = child->geometry();
            child->setGeometry(scaled(r.x(), m_layoutScale), scaled(r.y(), m_layoutScale),
                               scaled(r.width(), m_layoutScale), scaled(r.height(), m_layoutScale));
        }
    }
    // Labels sized to their text take the width of their caption.
    for (QLabel *label :
         std::initializer_list<QLabel *>{ui->Label8, ui->Label9, ui->Label14, ui->TntLabel3})
        label->resize(label->sizeHint().width(), label->height());
    setFixedSize(client);
    move(192, 114);
}

template <class Command> void TMain_Frm::runCommand(Command &&command)
{
    ++m_runningCommands;
    try {
        command();
    } catch (const CommandStopped &) {
    } catch (const quenzar::EConvertError &error) {
        ErrorDisplay::Show(this, QString::fromStdString(error.message()));
    } catch (const std::exception &error) {
        ErrorDisplay::Show(this, QString::fromUtf8(error.what()));
    }
    --m_runningCommands;
    if (m_runningCommands == 0 && m_closeRequested) {
        m_closeRequested = false;
        close();
    }
}

void TMain_Frm::stopWhenClosing() const
{
    if (m_closeRequested)
        throw CommandStopped();
}

void TMain_Frm::closeEvent(QCloseEvent *event)
{
    // A picture being read is dropped: nothing lands in a closing window.
    m_pictures->cancel();
    // The close is always accepted; while a command runs, the preview or export stops at its next
    // event point, and the window closes once the outermost command has returned.
    if (m_runningCommands > 0) {
        m_closeRequested = true;
        event->ignore();
        return;
    }
    event->accept();
}

void TMain_Frm::Make_BtnClick()
{
    runCommand([this] {
        // A rejected range leaves the memo as it was; only a preview that runs clears it.
        const std::int32_t from = ReadIntegerBox(ui->From_Eit).value;
        const std::int32_t to = ReadIntegerBox(ui->To_Eit).value;
        const std::uint64_t count = quenzar::RangeLineCount(from, to);
        if (count > PreviewCapacity) {
            throw std::runtime_error(quenzar::RangeCapacityMessage(count));
        }
        const unsigned preview = ++m_previews;
        ui->View_Meo->clearForLines();
        // A preview that a newer one has replaced, or whose window is closing, appends nothing
        // more once the events of its round have been handled.
        PreviewWriter writer(ui->View_Meo, [this, preview] {
            if (preview != m_previews)
                throw CommandStopped();
            stopWhenClosing();
        });
        for (std::uint64_t i = 0; i < count; ++i)
            writer.addLine(static_cast<std::int32_t>(from + static_cast<std::int64_t>(i)));
        writer.flush();
    });
}

void TMain_Frm::Make1_BtnClick()
{
    runCommand([this] {
        const std::string typed = ui->NumberToQuenzar_Eit->text().toStdString();
        const quenzar::IntegerReading reading = quenzar::ReadInteger(typed);
        const std::u16string suzhou = quenzar::EncodeSuzhou(
            reading.value, quenzar::ForwardDigitText(typed, reading), PendingEvents::Pump());
        ui->NumberToQuenzar1_Eit->setText(QString::fromStdU16String(suzhou));
    });
}

void TMain_Frm::Make3_BtnClick()
{
    runCommand([this] {
        const QString suzhou = ui->QuenzarToNumber_Eit->text();
        QLineEdit *const result = ui->QuenzarToNumber1_Eit;
        result->setText(QString::fromStdString(quenzar::DecodeSuzhou(view(suzhou))));
        // A long number shows from its first digit, never as a plausible tail of itself, and
        // the whole of it is in the tooltip.
        result->setCursorPosition(0);
        result->setToolTip(fitsIn(result, result->text()) ? QString() : result->text());
    });
}

namespace {

/// Locks what could change the memo or end the program while an export runs: disables the
/// preview, export and exit buttons and makes the memo read-only, and puts each back as it was
/// on every way out, so that an export never unlocks what an outer command had locked.
class ExportLock
{
public:
    ExportLock(std::initializer_list<QWidget *> buttons, QPlainTextEdit *memo)
        : m_memo(memo), m_memoWasReadOnly(memo->isReadOnly())
    {
        for (QWidget *button : buttons) {
            m_buttons.push_back({button, button->isEnabled()});
            button->setEnabled(false);
        }
        memo->setReadOnly(true);
    }
    ~ExportLock()
    {
        for (const auto &[button, wasEnabled] : m_buttons)
            if (button)
                button->setEnabled(wasEnabled);
        if (m_memo)
            m_memo->setReadOnly(m_memoWasReadOnly);
    }
    ExportLock(const ExportLock &) = delete;
    ExportLock &operator=(const ExportLock &) = delete;

private:
    std::vector<std::pair<QPointer<QWidget>, bool>> m_buttons;
    QPointer<QPlainTextEdit> m_memo;
    bool m_memoWasReadOnly;
};

} // namespace

template <class Reserve, class AddLine>
void TMain_Frm::collectMemoLines(Reserve &&reserve, AddLine &&addLine)
{
    // The memo is locked while an export runs, so the lines read are those it held when the
    // file name was confirmed.
    const int count = MemoLineCount(ui->View_Meo);
    MemoLineReader memo(ui->View_Meo);
    try {
        reserve(std::size_t(count), memo.textLength());
        for (int i = 0; i < count; ++i) {
            const QStringView line = memo.line(i);
            addLine(std::u16string_view(line.utf16(), std::size_t(line.size())));
            PendingEvents::Point();
            stopWhenClosing(); // nothing is written, and an existing file stays as it was
        }
    } catch (const std::bad_alloc &) {
        throw quenzar::ExportError("Unable to insert a line");
    }
}

void TMain_Frm::Save_BtnClick()
{
    runCommand([this] {
        const ExportLock locked({ui->Make_Btn, ui->Save_Btn, ui->SaveExcel_Btn, ui->Exit_Btn},
                                ui->View_Meo);
        Temp_Lst.clear();
        if (!SaveDialog1.execute(this))
            return;
        stopWhenClosing();
        const QString path = SaveDialog1.fileName();
        // The pieces are collected apart and become the scratch list on every way out, so that
        // nothing run at the loop's event points mixes its lines into this export's.
        quenzar::TextExportBuilder pieces;
        const auto keep = qScopeGuard([&] { Temp_Lst = std::move(pieces); });
        // A piece is never longer than its line, so the text takes at most the memo's length
        // and two code units a line.
        collectMemoLines(
            [&pieces](std::size_t lines, std::size_t length) {
                pieces.reserve(lines, std::min(length, lines * quenzar::SuzhouPartLength));
            },
            [&pieces](std::u16string_view line) { pieces.addLine(line); });
        quenzar::WriteTextExportFile(path, pieces);
    });
}

void TMain_Frm::SaveExcel_BtnClick()
{
    runCommand([this] {
        const ExportLock locked({ui->Make_Btn, ui->Save_Btn, ui->SaveExcel_Btn, ui->Exit_Btn},
                                ui->View_Meo);
        if (!SaveDialog2.execute(this))
            return;
        stopWhenClosing();
        const QString path = SaveDialog2.fileName();
        quenzar::CsvExportBuilder file;
        collectMemoLines([](std::size_t, std::size_t) {},
                         [&file](std::u16string_view line) { file.addLine(line); });
        quenzar::WriteExportFile(path, file.bytes());
    });
}

void TMain_Frm::Exit_BtnClick()
{
    close();
}

void TMain_Frm::Label14Click()
{
    // Whatever the desktop makes of the address, nothing is shown.
    QDesktopServices::openUrl(QUrl(QStringLiteral(QUENZAR_MAKER_URL)));
}

namespace {

/// What the window says of a line read that is doubtful as a whole, and where a glyph may be
/// missing; empty for a line that is not.
QString doubtOf(const quenzar::recognition::Reading &reading)
{
    if (reading.glyphs.empty() || !reading.doubtful())
        return {};
    return LineDoubtWording(int(reading.glyphs.size()), reading.missingAt);
}

} // namespace

void TMain_Frm::showDoubt(const QString &doubt)
{
    QLineEdit *const box = ui->QuenzarToNumber_Eit;
    if (box->property("doubt").toString() == doubt)
        return;
    box->setProperty("doubt", doubt);
    box->setToolTip(doubt);
    box->setAccessibleDescription(doubt);
    // Orange and dashed, as the page view marks a doubtful amount.
    box->setStyleSheet(doubt.isEmpty() ? QString()
                                       : QStringLiteral("QLineEdit { border: 2px dashed #d9822b; }"));
}

void TMain_Frm::showReading(const quenzar::recognition::Reading &reading)
{
    runCommand([&] {
        std::u16string glyphs;
        quenzar::AppendDigitGlyphs(glyphs, reading.digits, u'〇', false);
        QLineEdit *const box = ui->QuenzarToNumber_Eit;
        // One edit of the box, so that Ctrl+Z gives back what was there.
        box->selectAll();
        box->insert(QString::fromStdU16String(glyphs));
        Make3_BtnClick();
        // A line box shows one selection: it runs from the first doubtful glyph to the last, the
        // two glyphs around a place where one may be missing included, so that none of them
        // goes unseen; a line doubtful as a whole with no place named is selected whole. Each
        // glyph is one UTF-16 unit.
        const int count = int(std::min(reading.glyphs.size(), glyphs.size()));
        int first = -1;
        int last = -1;
        const auto include = [&](int i) {
            i = std::clamp(i, 0, count - 1);
            first = first < 0 ? i : std::min(first, i);
            last = std::max(last, i);
        };
        for (int i = 0; i < count; ++i)
            if (reading.glyphs[i].confidence < quenzar::recognition::LowConfidence)
                include(i);
        if (count > 0 && reading.doubtful()) {
            if (reading.missingAt >= 0) {
                include(reading.missingAt - 1);
                include(reading.missingAt);
            } else if (first < 0) {
                include(0);
                include(count - 1);
            }
        }
        if (first >= 0)
            box->setSelection(first, last - first + 1);
        showDoubt(doubtOf(reading));
        box->setFocus();
    });
    emit pictureRead();
}

void TMain_Frm::showRefusal(const QString &message)
{
    runCommand([&] { throw std::runtime_error(message.toStdString()); });
    emit pictureRead();
}

void TMain_Frm::showPage(const QString &name, const QString &path, const QImage &page,
                         const quenzar::recognition::PageReading &reading)
{
    runCommand([&] {
        auto *view = new PageView(name, page, reading, path, m_cropReader);
        m_pageViews.removeAll(nullptr);
        m_pageViews.append(view);
        view->show();
        view->activateWindow();
        emit pageOpened(view);
    });
}

QList<PageView *> TMain_Frm::pageViews() const
{
    QList<PageView *> views;
    for (const QPointer<PageView> &view : m_pageViews)
        if (view)
            views.append(view.data());
    return views;
}

void TMain_Frm::openPictures(const QStringList &paths)
{
    m_picturesToOpen += paths;
    if (!m_pictures->busy())
        nextPicture();
}

void TMain_Frm::nextPicture()
{
    if (m_closeRequested || m_pictures->busy() || m_picturesToOpen.isEmpty())
        return;
    const QString path = m_picturesToOpen.takeFirst();
    // A page saved as PAGE XML or JSON opens again with its picture.
    if (PageView::IsSavedPage(path)) {
        runCommand([&] {
            auto *view = PageView::OpenSaved(path, m_cropReader);
            m_pageViews.removeAll(nullptr);
            m_pageViews.append(view);
            view->show();
            view->activateWindow();
            emit pageOpened(view);
        });
        QMetaObject::invokeMethod(this, &TMain_Frm::nextPicture, Qt::QueuedConnection);
        return;
    }
    m_pictures->readFile(path);
}

void TMain_Frm::QuenzarToNumber_EitPicture(const QImage &picture)
{
    if (!m_closeRequested)
        m_pictures->readPicture(picture);
}

void TMain_Frm::QuenzarToNumber_EitPictureFile(const QString &path)
{
    if (!m_closeRequested)
        m_pictures->readFile(path);
}

void TMain_Frm::ReadPicture_MenuClick()
{
    runCommand([this] {
        if (!OpenDialog1.execute(this))
            return;
        stopWhenClosing();
        m_pictures->readFile(OpenDialog1.fileName());
    });
}
