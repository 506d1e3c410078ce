// SPDX-License-Identifier: MIT
#include "PageView.h"

#include "ErrorDisplay.h"
#include "ExportFile.h"
#include "Main.h"
#include "PageSave.h"
#include "PictureMessages.h"
#include "document/DocumentReader.h"
#include "model/PageReader.h"
#include "model/Recognizer.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCompleter>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QHeaderView>
#include <QImageReader>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRubberBand>
#include <QSaveFile>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStringListModel>
#include <QStyleOptionGraphicsItem>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QThreadPool>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>

using PageWords::Say;
using quenzar::recognition::PageAmount;
using quenzar::recognition::PixelView;
using quenzar::recognition::Reading;

namespace {

// Runs the window where the amounts read from a page are checked against its picture. The model
// holds the amounts: the table edits them through a sorting proxy, and the boxes on the canvas are
// thrown away and rebuilt from the model after a change. Row numbers on boxes and between methods
// are the model's, and go through m_order to reach the table. A step of the undo stack writes an
// autosave, which saving or discarding removes. Questions run the event loop, so the view may be
// gone when one returns.
PageView::CloseQuestion &closeQuestion()
{
    static PageView::CloseQuestion question;
    return question;
}

// Built at its first use, so the order in which static objects are set up does not matter; while
// it is empty, open() shows the file dialog.
PageView::OpenRunner &openRunner()
{
    static PageView::OpenRunner runner;
    return runner;
}

PageView::RestoreQuestion &restoreQuestion()
{
    static PageView::RestoreQuestion question;
    return question;
}

const QColor SureColour(21, 101, 192);
const QColor DoubtColour(230, 81, 0);
// The alpha of 90 out of 255 lets the digits under a picked box show through.
const QColor PickedFill(255, 235, 59, 90);

// The outline of one amount: solid when sure, dashed when doubtful, filled while picked.
class AmountBox : public QGraphicsRectItem
{
public:
    AmountBox(const QRectF &rect, bool doubtful) : QGraphicsRectItem(rect)
    {
        // PageCanvas::boxAt() finds the boxes by this flag, so without it they could be neither
        // clicked nor dragged.
        setFlag(ItemIsSelectable);
        QPen pen(doubtful ? DoubtColour : SureColour, 2, doubtful ? Qt::DashLine : Qt::SolidLine);
        // A cosmetic pen keeps its width in view pixels, so the outline stays 2 wide at every
        // zoom.
        pen.setCosmetic(true);
        setPen(pen);
    }
    // Draws everything itself instead of calling the base class, whose own dashed frame around a
    // selected item would look like the dashes of a doubtful amount.
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        if (isSelected())
            painter->fillRect(rect(), PickedFill);
        QPen outline = pen();
        if (isSelected())
            outline.setWidthF(4);
        painter->setPen(outline);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(rect());
    }
};

// The pixels of @p image as the line model takes them: gray or RGBA.
QImage modelPixels(const QImage &image)
{
    // A gray image is passed on as it is; any other becomes four bytes a pixel. addFromRectangle()
    // tells the two apart by the same format.
    const bool gray = image.format() == QImage::Format_Grayscale8;
    return gray ? image : image.convertToFormat(QImage::Format_RGBA8888);
}

// The keys that end an edit, taken in a completer's list before the list takes them.
class PopupKeys : public QObject
{
public:
    // The editor is the parent, so the filter goes when the editor does and m_editor cannot
    // outlive its use here.
    PopupKeys(QLineEdit *editor, QAbstractItemDelegate *delegate)
        : QObject(editor), m_editor(editor), m_delegate(delegate)
    {
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Tab)
            return false;
        auto *list = static_cast<QAbstractItemView *>(watched);
        // The picked word has to be in the editor before commitData, which makes the view read the
        // editor's text; with nothing picked, the typed text stands.
        if (list->currentIndex().isValid())
            m_editor->setText(list->currentIndex().data().toString());
        list->hide();
        emit m_delegate->commitData(m_editor);
        // Tab asks the view to go on to the next cell and open it; Enter only closes.
        emit m_delegate->closeEditor(m_editor, key == Qt::Key_Tab
                                                   ? QAbstractItemDelegate::EditNextItem
                                                   : QAbstractItemDelegate::NoHint);
        // Swallowed, so that the list does not handle the same key again after the editor has been
        // closed.
        return true;
    }

private:
    QLineEdit *m_editor;
    QAbstractItemDelegate *m_delegate;
};

// The Suzhou column is edited on one line; the place row offers the places and units.
class AmountDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        auto *line = qobject_cast<QLineEdit *>(editor);
        if (line && index.column() == PageAmountsModel::PlaceColumn) {
            QStringList words;
            for (const std::u16string &word : quenzar::recognition::review::PlaceVocabulary())
                words.append(QString::fromStdU16String(word));
            auto *completer = new QCompleter(words, line);
            completer->setCompletionMode(QCompleter::PopupCompletion);
            completer->setMaxVisibleItems(12);
            line->setCompleter(completer);
            // Enter or Tab in the list takes the word picked, or the one typed, at once: one
            // key, as without the list.
            QAbstractItemView *list = completer->popup();
            // createEditor() is const, but the filter emits the delegate's signals, which needs a
            // pointer that is not.
            list->installEventFilter(new PopupKeys(line, const_cast<AmountDelegate *>(this)));
            line->setAccessibleName(Say(u"位數／單位", "Place / unit"));
        }
        if (line && index.column() == PageAmountsModel::DigitsColumn)
            line->setAccessibleName(Say(u"數字", "Digits"));
        if (line && index.column() == PageAmountsModel::SuzhouColumn)
            line->setAccessibleName(Say(u"花碼", "Suzhou"));
        return editor;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        QStyledItemDelegate::setEditorData(editor, index);
        // The model gives the written amount as two rows joined by a line break. The editor holds
        // one line, so a space stands in for the break, and a commit hands the model the text with
        // that space.
        if (index.column() == PageAmountsModel::SuzhouColumn) {
            if (auto *line = qobject_cast<QLineEdit *>(editor))
                line->setText(index.data(Qt::EditRole).toString().replace(u'\n', u' '));
        }
    }
};

// Both the box drawn and the starting rectangle of a drag come from here; carried() gives right
// results only while the two agree.
QRect outlineOf(const PageRow &row)
{
    return row.placeBox ? row.box.united(*row.placeBox) : row.box;
}

// @p rect carried from @p from to @p to, as a box moved or stretched with its outline.
QRect carried(const QRect &rect, const QRect &from, const QRect &to)
{
    // An outline with no width or height gives no scale and would divide by zero below, so the
    // rectangle stays where it is.
    if (from.width() <= 0 || from.height() <= 0)
        return rect;
    // Maps edges rather than sizes, so that edges that met before still meet after rounding. From
    // x 10, width 100 to x 20, width 200, a rectangle at 60 with width 25 gets left 20 + 50 * 2 =
    // 120 and right 20 + 75 * 2 = 170, a width of 50.
    const auto map = [](int at, int start, int length, int newStart, int newLength) {
        return newStart + int(std::lround(double(at - start) * newLength / length));
    };
    const int left = map(rect.x(), from.x(), from.width(), to.x(), to.width());
    const int top = map(rect.y(), from.y(), from.height(), to.y(), to.height());
    const int right = map(rect.x() + rect.width(), from.x(), from.width(), to.x(), to.width());
    const int bottom = map(rect.y() + rect.height(), from.y(), from.height(), to.y(), to.height());
    // However far the outline shrinks, each rectangle keeps at least one pixel either way.
    return {left, top, std::max(1, right - left), std::max(1, bottom - top)};
}

// The hash names the autosave's file, so a change to what goes into it leaves the corrections
// already kept under names that are no longer looked up.
QByteArray contentHash(const QImage &image)
{
    // One format for all, so that the same pixels held in another format, such as gray, give the
    // same hash.
    const QImage pixels = image.convertToFormat(QImage::Format_RGBA8888);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QByteArray size =
        QByteArray::number(pixels.width()) + 'x' + QByteArray::number(pixels.height());
    // The size goes in first: a picture of 2 by 8 and one of 4 by 4 with the same run of pixels
    // would otherwise hash alike.
    hash.addData(size);
    for (int y = 0; y < pixels.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(pixels.constScanLine(y)),
                                    pixels.width() * 4));
    return hash.result().toHex();
}

} // namespace

// Gives back the question set before, so that a caller can put it back when done; an empty one
// brings back the message box.
PageView::CloseQuestion PageView::SetCloseQuestion(CloseQuestion question)
{
    return std::exchange(closeQuestion(), std::move(question));
}

PageView::OpenRunner PageView::SetOpenRunner(OpenRunner runner)
{
    return std::exchange(openRunner(), std::move(runner));
}

bool PageView::IsSavedPage(const QString &path)
{
    return path.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive) ||
           path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive);
}

// Gives a new view that deletes itself on closing, or throws std::runtime_error with words for the
// user. Nothing is created until the document and its picture have passed the checks, so a failure
// leaves nothing to tidy up.
PageView *PageView::OpenSaved(const QString &path, Readers::LineReader cropReader)
{
    // Never returns; its return type only lets each check end in one return statement.
    const auto fail = [&](const QString &why) -> PageView * {
        throw std::runtime_error(
            Say(u"無法開啟「%1」：%2", "Cannot open '%1': %2").arg(path, why).toStdString());
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    const QByteArray bytes = file.readAll();
    std::vector<quenzar::recognition::PageResult> pages;
    try {
        pages = quenzar::recognition::ReadPageDocuments(
            std::string_view(bytes.constData(), std::size_t(bytes.size())),
            QFile::encodeName(path).toStdString());
    } catch (const std::exception &error) {
        return fail(QString::fromUtf8(error.what()));
    }
    if (pages.empty())
        return fail(Say(u"檔案裡沒有頁面", "it holds no page"));
    // Only the first page of a document with several is opened.
    const quenzar::recognition::PageResult &saved = pages.front();
    // The reader names the picture as seen from here (relative to the document's folder
    // already, for PAGE XML and ALTO).
    const QString picturePath = QFile::decodeName(QByteArray::fromStdString(saved.file));
    QImageReader reader(picturePath);
    // Turns the picture as its orientation tag says, which may swap width and height; the boxes
    // and the size test below count on the picture as it is shown.
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    if (picture.isNull())
        return fail(
            Say(u"讀不到它的圖片「%1」", "its picture '%1' cannot be read").arg(picturePath));
    // The boxes are in pixels of the picture as it was saved, so on one of another size they would
    // lie over the wrong places.
    if (picture.width() != saved.reading.width || picture.height() != saved.reading.height)
        return fail(
            Say(u"圖片「%1」不是存檔時的大小", "the picture '%1' is not the size it was saved at")
                .arg(picturePath));
    std::vector<quenzar::recognition::review::ReviewedAmount> amounts;
    for (std::size_t i = 0; i < saved.reading.amounts.size(); ++i) {
        // Typed or confirmed, as its document's doubt says; else the person's drawing at most.
        const bool corrected = i < saved.corrected.size() && saved.corrected[i];
        // Either list may be shorter than the amounts, and a missing entry counts as false.
        // Corrected and reviewed gives the status Corrected; corrected but not reviewed gives Read
        // with the added mark; neither gives a plain Read.
        const bool reviewed = i < saved.reviewed.size() && saved.reviewed[i];
        amounts.push_back({saved.reading.amounts[i],
                           reviewed ? quenzar::recognition::review::Status::Corrected
                                    : quenzar::recognition::review::Status::Read,
                           corrected && !reviewed});
    }
    auto *view = new PageView(QFileInfo(picturePath).fileName(), picture, saved.reading,
                              picturePath, std::move(cropReader));
    // The constructor took the bare reading, which knows no statuses; the review replaces it, and
    // leaves nothing to undo.
    view->m_model.setReview(quenzar::recognition::review::Review(
        saved.reading.width, saved.reading.height, saved.reading.layout, std::move(amounts)));
    // The constructor may have found an autosave of this picture and queued the offer. Emptied
    // here, before the event loop runs, offerAutosave() returns at once and the document opened
    // stands.
    view->m_kept.reset();
    // From here on Save writes back to the document that was opened, without asking for a name.
    view->m_savePath = path;
    view->rebuildBoxes();
    view->setWindowModified(false);
    return view;
}

PageView::RestoreQuestion PageView::SetRestoreQuestion(RestoreQuestion question)
{
    return std::exchange(restoreQuestion(), std::move(question));
}

// Named by the picture's content and not its path, so a picture moved or renamed still finds its
// corrections, and two files with the same pixels share them.
QString PageView::AutosavePath(const QByteArray &hash)
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/corrections/") + QString::fromLatin1(hash) + QStringLiteral(".json");
}

PageView::PageView(const QString &name, const QImage &page,
                   const quenzar::recognition::PageReading &reading, const QString &picturePath,
                   Readers::LineReader cropReader, QWidget *parent)
    : QMainWindow(parent), m_name(name),
      m_picturePath(picturePath.isEmpty() ? QString() : QFileInfo(picturePath).absoluteFilePath()),
      m_cropReader(std::move(cropReader)), m_page(page), m_hash(contentHash(page)),
      m_pageWidth(page.width()), m_pageHeight(page.height()),
      m_saveDialog(QStringLiteral("csv"),
                   Say(u"CSV 檔案 (*.csv);;PAGE XML (*.xml);;ALTO (*.alto.xml);;JSON (*.json)",
                       "CSV files (*.csv);;PAGE XML (*.xml);;ALTO (*.alto.xml);;JSON (*.json)"),
                   QFileInfo(name).completeBaseName() + QStringLiteral(".csv"))
{
    // The view deletes itself once a close is accepted, which is why code that runs an event loop
    // holds a QPointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(name + Say(u"[*] — 頁面金額", "[*] — page amounts"));
    setAccessibleName(Say(u"頁面金額：", "Page amounts: ") + name);
    // Zero means no limit, so even the first correction of a long session can still be undone.
    m_undo.setUndoLimit(0);
    m_model.setUndoStack(&m_undo);
    // Set before the model's signals are connected below, so this does not build the boxes; the
    // constructor calls rebuildBoxes() once the widgets it needs exist.
    m_model.setReading(reading);
    m_model.setPicture(page);
    m_order.setSourceModel(&m_model);

    m_scene = new QGraphicsScene(this);
    m_picture = m_scene->addPixmap(QPixmap::fromImage(page));
    m_picture->setZValue(-1);
    // Exactly the page: fitPicture() fits this rectangle, drags are cut to it and labels must lie
    // within it. The wider rectangle set on the canvas below only gives room to scroll.
    m_scene->setSceneRect(0, 0, page.width(), page.height());
    m_canvas = new PageCanvas;
    m_canvas->setObjectName(QStringLiteral("PageCanvas"));
    m_canvas->setAccessibleName(Say(u"頁面圖片", "Page picture"));
    m_canvas->setAccessibleDescription(
        Say(u"每個金額都有外框；虛線加問號的需要核對。拖動方框可移動，拖右下角可調整大小；"
            u"在圖片上拖出方框（在金額上按住 Shift）可新增漏掉的金額。",
            "Each amount is outlined; a dashed outline with a question mark needs a look. Drag "
            "a box to move it, its lower right corner to resize it; drag over the picture (with "
            "Shift over an amount) to add a missed amount."));
    m_canvas->setScene(m_scene);
    // Room around the picture, so that an amount at its edge can be centred too.
    m_canvas->setSceneRect(
        QRectF(0, 0, page.width(), page.height())
            .adjusted(-page.width(), -page.height(), page.width(), page.height()));

    m_table = new QTableView;
    m_table->setObjectName(QStringLiteral("PageAmounts"));
    m_table->setAccessibleName(Say(u"金額表", "Amounts"));
    m_table->setModel(&m_order);
    // The delegate gives the place column its list of words and puts the Suzhou column's two rows
    // on one line.
    m_table->setItemDelegate(new AmountDelegate(m_table));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideNone);
    m_table->setIconSize(PageAmountsModel::CropSize);
    m_table->horizontalHeader()->setAccessibleName(Say(u"欄標題", "Column headers"));
    m_table->verticalHeader()->setAccessibleName(Say(u"列號", "Row numbers"));
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->installEventFilter(this);

    auto *split = new QSplitter;
    split->setObjectName(QStringLiteral("PageSplit"));
    split->addWidget(m_canvas);
    split->addWidget(m_table);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    split->setChildrenCollapsible(false);
    setCentralWidget(split);

    QMenu *file = menuBar()->addMenu(Say(u"檔案(&F)", "&File"));
    QMenu *edit = menuBar()->addMenu(Say(u"編輯(&E)", "&Edit"));
    QMenu *view = menuBar()->addMenu(Say(u"檢視(&V)", "&View"));
    QMenu *help = menuBar()->addMenu(Say(u"說明(&H)", "&Help"));
    addAction(file, "open", Say(u"開啟(&O)…", "&Open…"), {QKeySequence(Qt::CTRL | Qt::Key_O)});
    addAction(file, "save", Say(u"儲存(&S)", "&Save"), {QKeySequence(Qt::CTRL | Qt::Key_S)});
    addAction(file, "saveAs", Say(u"另存新檔(&A)…", "Save &as…"),
              {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)});
    file->addSeparator();
    addAction(file, "close", Say(u"關閉(&C)", "&Close"),
              {QKeySequence::Close, QKeySequence(Qt::CTRL | Qt::Key_W)});
    // Texts that stay as they are, so that the buttons do not move; the step is in the tip.
    QAction *undo =
        addAction(edit, "undo", Say(u"復原(&U)", "&Undo"), {QKeySequence(Qt::CTRL | Qt::Key_Z)});
    QAction *redo = addAction(
        edit, "redo", Say(u"重做(&R)", "&Redo"),
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    // The stack reports only changes, and starts with nothing to undo or redo, so the first state
    // is set by hand.
    undo->setEnabled(false);
    redo->setEnabled(false);
    edit->addSeparator();
    addAction(edit, "confirm", Say(u"確認，到下一個需核對的(&K)", "Con&firm, next doubtful"),
              {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    addAction(edit, "nextDoubtful", Say(u"下一個需核對的(&N)", "&Next doubtful"),
              {QKeySequence(Qt::Key_F8)});
    addAction(edit, "previousDoubtful", Say(u"上一個需核對的(&P)", "&Previous doubtful"),
              {QKeySequence(Qt::SHIFT | Qt::Key_F8)});
    edit->addSeparator();
    addAction(edit, "copy", Say(u"複製列(&C)", "&Copy rows"), {QKeySequence::Copy});
    addAction(edit, "delete", Say(u"刪除金額(&D)", "&Delete amount"), {QKeySequence::Delete});
    addAction(view, "zoomIn", Say(u"放大(&I)", "Zoom &in"),
              {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal), QKeySequence::ZoomIn});
    addAction(view, "zoomOut", Say(u"縮小(&O)", "Zoom &out"),
              {QKeySequence(Qt::Key_Minus), QKeySequence::ZoomOut});
    addAction(view, "fit", Say(u"配合視窗(&F)", "&Fit the window"),
              {QKeySequence(Qt::CTRL | Qt::Key_0)});
    addAction(view, "actualSize", Say(u"實際大小 100%(&A)", "&Actual size 100%"),
              {QKeySequence(Qt::CTRL | Qt::Key_1)});
    view->addSeparator();
    QAction *doubtfulFirst =
        addAction(view, "doubtfulFirst", Say(u"需核對的排在前面(&Q)", "&Doubtful first"), {});
    doubtfulFirst->setCheckable(true);
    addAction(help, "keys", Say(u"按鍵(&K)", "&Keys"), {QKeySequence(Qt::Key_F1)});

    QToolBar *tools = addToolBar(Say(u"工具列", "Tools"));
    tools->setObjectName(QStringLiteral("PageTools"));
    tools->setAccessibleName(Say(u"工具列", "Tools"));
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const char *name : {"save", "undo", "redo", "confirm", "nextDoubtful", "delete", "zoomIn",
                             "zoomOut", "fit", "doubtfulFirst"})
        tools->addAction(action(name));
    for (QAction *act : tools->actions())
        if (QWidget *button = tools->widgetForAction(act)) {
            button->setAccessibleName(act->text().remove(u'&'));
            // A click on a button leaves the focus in the table, so an editor open there stays
            // open and finishEditing(), which goes by the focus, can still find and commit it.
            button->setFocusPolicy(Qt::NoFocus);
        }
    // The tips name each action's keys.
    for (QAction *act : actions())
        if (!act->shortcuts().isEmpty())
            act->setToolTip(act->text().remove(u'&').remove(u'…') + QStringLiteral(" (") +
                            act->shortcut().toString(QKeySequence::NativeText) + u')');

    connect(action("open"), &QAction::triggered, this, &PageView::open);
    connect(action("save"), &QAction::triggered, this, &PageView::save);
    connect(action("saveAs"), &QAction::triggered, this, &PageView::saveAs);
    connect(action("close"), &QAction::triggered, this, &QWidget::close);
    connect(undo, &QAction::triggered, &m_undo, &QUndoStack::undo);
    connect(redo, &QAction::triggered, &m_undo, &QUndoStack::redo);
    connect(&m_undo, &QUndoStack::canUndoChanged, undo, &QAction::setEnabled);
    connect(&m_undo, &QUndoStack::canRedoChanged, redo, &QAction::setEnabled);
    connect(&m_undo, &QUndoStack::undoTextChanged, undo,
            [undo](const QString &text) { undo->setStatusTip(text); });
    connect(&m_undo, &QUndoStack::redoTextChanged, redo,
            [redo](const QString &text) { redo->setStatusTip(text); });
    connect(action("confirm"), &QAction::triggered, this, &PageView::confirmAndNext);
    connect(action("nextDoubtful"), &QAction::triggered, this, [this] { nextDoubtful(true); });
    connect(action("previousDoubtful"), &QAction::triggered, this, [this] { nextDoubtful(false); });
    connect(action("copy"), &QAction::triggered, this, &PageView::copyRows);
    connect(action("delete"), &QAction::triggered, this, &PageView::deleteRows);
    connect(action("zoomIn"), &QAction::triggered, this,
            [this] { m_canvas->setZoom(m_canvas->zoom() * 1.25); });
    connect(action("zoomOut"), &QAction::triggered, this,
            [this] { m_canvas->setZoom(m_canvas->zoom() / 1.25); });
    connect(action("fit"), &QAction::triggered, m_canvas, &PageCanvas::fitPicture);
    connect(action("actualSize"), &QAction::triggered, this, [this] { m_canvas->setZoom(1); });
    connect(action("keys"), &QAction::triggered, this, &PageView::showKeys);
    connect(doubtfulFirst, &QAction::toggled, &m_order, &PageAmountsOrder::setDoubtfulFirst);

    connect(&m_model, &PageAmountsModel::editRefused, this, &PageView::refuse);
    connect(&m_model, &PageAmountsModel::commandRan, this, &PageView::commandRan);
    connect(&m_undo, &QUndoStack::cleanChanged, this,
            [this](bool clean) { setWindowModified(!clean); });
    // The index changes on a new command, an undo and a redo alike, so the autosave follows the
    // review in both directions.
    connect(&m_undo, &QUndoStack::indexChanged, this, &PageView::autosave);
    // Whatever changes in the model, the boxes are rebuilt whole, which keeps each box's number
    // equal to its row after rows are added or removed.
    connect(&m_model, &QAbstractItemModel::modelReset, this, &PageView::rebuildBoxes);
    connect(&m_model, &QAbstractItemModel::rowsInserted, this, &PageView::rebuildBoxes);
    connect(&m_model, &QAbstractItemModel::rowsRemoved, this, &PageView::rebuildBoxes);
    connect(&m_model, &QAbstractItemModel::dataChanged, this, &PageView::rebuildBoxes);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PageView::showSelectionOnPicture);
    // The edit triggers set above do not include Enter; activation brings it, and also reaches
    // cells that cannot be edited, hence the test.
    connect(m_table, &QAbstractItemView::activated, this, [this](const QModelIndex &index) {
        if (index.flags() & Qt::ItemIsEditable)
            m_table->edit(index);
    });
    connect(m_scene, &QGraphicsScene::selectionChanged, this, &PageView::pickFromPicture);
    connect(m_canvas, &PageCanvas::rectangleDrawn, this, &PageView::addFromRectangle);
    connect(m_canvas, &PageCanvas::zoomed, this, &PageView::placeLabels);
    // The canvas moves the outline around both rows of the amount, while the model keeps two
    // boxes, so each is carried along in proportion.
    connect(m_canvas, &PageCanvas::boxMoved, this, [this](int row, const QRect &outline) {
        if (row < 0 || row >= m_model.rowCount())
            return;
        // Read before the move, as the boxes have to be mapped from the outline the drag began
        // with.
        const PageRow moved = m_model.row(row);
        const QRect from = outlineOf(moved);
        std::optional<QRect> place;
        if (moved.placeBox)
            place = carried(*moved.placeBox, from, outline);
        // When nothing moved no command runs, so commandRan() does not bring the focus back from
        // the canvas and it is done here.
        if (!m_model.moveBox(row, carried(moved.box, from, outline), place))
            m_table->setFocus();
    });

    m_count = new QLabel;
    m_count->setObjectName(QStringLiteral("DoubtCount"));
    statusBar()->addPermanentWidget(m_count);
    rebuildBoxes();
    m_table->resizeColumnsToContents();
    resize(1280, 760);
    // The table gets the room its columns ask for, the picture the rest.
    int tableWidth = m_table->verticalHeader()->sizeHint().width() +
                     m_table->verticalScrollBar()->sizeHint().width() + 2 * m_table->frameWidth() +
                     4;
    for (int column = 0; column < PageAmountsModel::ColumnCount; ++column)
        tableWidth += m_table->columnWidth(column);
    // Of the 1280 across, the table takes at most 760, which leaves the picture at least 520
    // however wide the columns are.
    tableWidth = std::clamp(tableWidth, 360, 760);
    split->setSizes({1280 - tableWidth, tableWidth});
    // The keys go to the table, at its first amount.
    m_table->setFocus();
    if (m_model.rowCount() > 0)
        m_table->setCurrentIndex(m_order.index(0, PageAmountsModel::DigitsColumn));
    // Queued, because the canvas has no final size until the window is laid out; fitting it now
    // would use the wrong one.
    QMetaObject::invokeMethod(m_canvas, &PageCanvas::fitPicture, Qt::QueuedConnection);
    // Corrections kept of this picture, as they stood before this view.
    QFile kept(autosavePath());
    // Read now, before a first command in this view writes its own autosave over the same file.
    if (kept.open(QIODevice::ReadOnly)) {
        m_kept = ReviewFromAutosave(kept.readAll());
        // A review of another size would put its boxes in the wrong places, so it is dropped.
        if (m_kept && (m_kept->Width() != m_pageWidth || m_kept->Height() != m_pageHeight))
            m_kept.reset();
    }
    // Queued, so the question comes after the constructor has returned, and OpenSaved() has had
    // its chance to drop the kept review.
    if (m_kept)
        QMetaObject::invokeMethod(this, &PageView::offerAutosave, Qt::QueuedConnection);
}

PageView::~PageView()
{
    // The table and the picture go before the models and the scene they show, and the scene
    // says nothing of its boxes as it goes.
    m_scene->disconnect(this);
    m_canvas->disconnect(this);
    delete takeCentralWidget();
    delete m_scene;
}

QAction *PageView::addAction(QMenu *menu, const char *name, const QString &text,
                             const QList<QKeySequence> &keys)
{
    auto *act = new QAction(text, this);
    act->setObjectName(QLatin1String(name));
    act->setShortcuts(keys);
    act->setShortcutContext(Qt::WindowShortcut);
    menu->addAction(act);
    // Added to the window as well as to the menu, since the loop that writes the tips goes through
    // the window's own actions().
    QWidget::addAction(act);
    return act;
}

QAction *PageView::action(const char *name) const
{
    // Gives null for a name that addAction() was not given, and the callers use the result
    // untested, so the names have to match exactly.
    return findChild<QAction *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
}

QString PageView::doubtText() const
{
    return Say(u"%1 個金額，%2 個需要核對", "%1 amounts, %2 to check")
        .arg(m_model.rowCount())
        .arg(m_model.doubtfulCount());
}

void PageView::showCount()
{
    m_count->setText(doubtText());
}

void PageView::rebuildBoxes()
{
    // Deleting a selected box makes the scene report a changed selection; pickFromPicture() would
    // then clear the table's selection, which is needed below to pick the new boxes.
    const QSignalBlocker quiet(m_scene);
    // A box being dragged goes with the others: the drag ends.
    m_canvas->cancelDrag();
    // Each label is a child of its box and goes with it, so m_labels is only cleared, never
    // deleted from.
    for (QGraphicsRectItem *box : std::as_const(m_boxes))
        delete box;
    m_boxes.clear();
    m_labels.clear();
    const QList<PageRow> rows = m_model.rows();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const PageRow &row = rows[i];
        const bool doubtful = row.doubtful();
        auto *box = new AmountBox(QRectF(outlineOf(row)), doubtful);
        // The model's row, read back when the box is picked or dragged.
        box->setData(0, int(i));
        // A sure amount reads "40.22元", a doubtful one "? 40.22元", and a doubtful one with no
        // value just "?". The unit is left out when there is no value to go with it.
        QString label = row.value.isEmpty() ? QString() : row.value + row.unit;
        if (doubtful)
            label = label.isEmpty() ? QStringLiteral("?") : QStringLiteral("? ") + label;
        box->setToolTip(label);
        auto *text = new QGraphicsSimpleTextItem(label, box);
        QFont font = text->font();
        font.setPixelSize(14);
        font.setBold(true);
        text->setFont(font);
        text->setBrush(doubtful ? DoubtColour : SureColour);
        // The text stays 14 pixels high on the screen at any zoom, so the room it takes in the
        // picture changes with the zoom and placeLabels() has to run again after each one.
        text->setFlag(QGraphicsItem::ItemIgnoresTransformations);
        m_scene->addItem(box);
        m_boxes.append(box);
        m_labels.append(text);
    }
    // The labels need all boxes in place, as they avoid every one of them; the new boxes start
    // unpicked, so the table's selection is then shown on them again.
    placeLabels();
    showSelectionOnPicture();
    showCount();
    m_table->resizeColumnToContents(PageAmountsModel::ValueColumn);
}

void PageView::placeLabels()
{
    // The floor keeps the divisions below finite if the zoom is ever close to zero.
    const double zoom = std::max(m_canvas->zoom(), 1e-3);
    const QRectF page = m_scene->sceneRect();
    // Nothing may cover a box, and each label placed is in the way of the next.
    QList<QRectF> taken;
    for (const QGraphicsRectItem *box : std::as_const(m_boxes))
        taken.append(box->rect());
    const double gap = 3 / zoom;
    for (qsizetype i = 0; i < m_labels.size(); ++i) {
        QGraphicsSimpleTextItem *label = m_labels[i];
        const QRectF box = m_boxes[i]->rect();
        // From view pixels to the picture's: a label of 60 by 18 covers 120 by 36 of the picture
        // at zoom 0.5.
        const QSizeF size = label->boundingRect().size() / zoom;
        // In order of preference: right of the box at its top, left at its top, above, below, then
        // right and left at its bottom. The first that is free is taken.
        const QPointF candidates[] = {
            {box.right() + gap, box.top()},
            {box.left() - gap - size.width(), box.top()},
            {box.left(), box.top() - gap - size.height()},
            {box.left(), box.bottom() + gap},
            {box.right() + gap, box.bottom() - size.height()},
            {box.left() - gap - size.width(), box.bottom() - size.height()},
        };
        bool placed = false;
        for (const QPointF &at : candidates) {
            const QRectF where(at, size);
            // A label partly off the picture is refused, so amounts at the page's edge get theirs
            // on another side.
            if (!page.contains(where))
                continue;
            if (std::any_of(taken.begin(), taken.end(),
                            [&](const QRectF &other) { return other.intersects(where); }))
                continue;
            label->setPos(at);
            // Earlier amounts choose first, so in a crowded spot it is the later labels that end
            // up hidden.
            taken.append(where);
            placed = true;
            break;
        }
        // With no room, the value is shown on hover (the box's tip) and beside its row.
        label->setVisible(placed);
    }
}

QList<int> PageView::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
        rows.append(m_order.mapToSource(index).row());
    // The table may show doubtful rows first; sorted by the model's rows, the result is in reading
    // order whatever the table shows.
    std::sort(rows.begin(), rows.end());
    return rows;
}

int PageView::currentRow() const
{
    const QModelIndex current = m_table->currentIndex();
    // The result is the model's row, or -1 when the table has no current cell; callers test for
    // that before using it.
    return current.isValid() ? m_order.mapToSource(current).row() : -1;
}

void PageView::selectRow(int row)
{
    if (row < 0 || row >= m_model.rowCount())
        return;
    // Keeps the column the user is in; with no current cell the column is -1, which becomes 0.
    const int column = std::max(m_table->currentIndex().column(), 0);
    const QModelIndex at = m_order.mapFromSource(m_model.index(row, column));
    m_table->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
    m_table->scrollTo(at);
}

void PageView::showSelectionOnPicture()
{
    // Picking a box makes the scene report it, which would set the table's selection and lead back
    // here. The one flag, shared with pickFromPicture(), breaks the circle in both directions.
    if (m_syncing)
        return;
    m_syncing = true;
    const QList<int> rows = selectedRows();
    for (qsizetype i = 0; i < m_boxes.size(); ++i)
        m_boxes[i]->setSelected(rows.contains(int(i)));
    // Several rows may be selected, but the view goes to the first in reading order. The bound
    // covers a selection that changes before the boxes of new rows are built.
    if (!rows.isEmpty() && rows.first() < m_boxes.size()) {
        // At a zoom where the glyphs are readable, and the whole box in view.
        const QRectF box = m_boxes[rows.first()]->rect();
        const QSize room = m_canvas->viewport()->size();
        // Aims at a box 120 view pixels high that takes no more than 0.8 of the width. A box of
        // 200 by 40 in a view 700 wide gets the smaller of 120 / 40 = 3 and 0.8 * 700 / 200 = 2.8,
        // so 2.8.
        const double readable = std::min(120.0 / std::max(box.height(), 1.0),
                                         0.8 * room.width() / std::max(box.width(), 1.0));
        const double shown = m_canvas->zoom();
        // The zoom changes only when the box is under 96 pixels high or over 0.9 of the width.
        // These limits are looser than the target, so stepping through boxes of similar size does
        // not change the zoom each time.
        if (box.height() * shown < 0.8 * 120 || box.width() * shown > 0.9 * room.width())
            m_canvas->setZoom(std::clamp(readable, 0.1, 4.0));
        m_canvas->centerOn(box.center());
    }
    m_syncing = false;
}

void PageView::pickFromPicture()
{
    if (m_syncing)
        return;
    // With the flag set, showSelectionOnPicture() stays out, so the picture does not zoom or jump
    // under the pointer when a box is clicked.
    m_syncing = true;
    QItemSelection picked;
    int first = -1;
    for (QGraphicsItem *item : m_scene->selectedItems()) {
        const int row = item->data(0).toInt();
        const QModelIndex at = m_order.mapFromSource(m_model.index(row, 0));
        picked.select(at, at.siblingAtColumn(PageAmountsModel::ColumnCount - 1));
        if (first < 0)
            first = row;
    }
    // Set in one go, so the table sees one change; with no box picked this clears the table's
    // selection too.
    m_table->selectionModel()->select(picked, QItemSelectionModel::ClearAndSelect);
    if (first >= 0) {
        const int column = std::max(m_table->currentIndex().column(), 0);
        const QModelIndex at = m_order.mapFromSource(m_model.index(first, column));
        // NoUpdate moves only the current cell; otherwise the selection of several rows just made
        // would shrink to this one.
        m_table->selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
        m_table->scrollTo(at);
    }
    m_syncing = false;
}

void PageView::commandRan(int row)
{
    // After every command the keys are in the table, at the row it touched; an editor still
    // open keeps them.
    if (openEditor())
        return;
    // After the last row is removed its number is past the end, and the new last row is taken. In
    // an empty table this gives -1, which selectRow() ignores.
    selectRow(std::min(row, m_model.rowCount() - 1));
    m_table->setFocus();
}

QWidget *PageView::openEditor() const
{
    QWidget *focus = QApplication::focusWidget();
    // An editor is recognised by having the focus inside the table's viewport, so one that has
    // lost the focus does not count as open.
    return focus && m_table->viewport()->isAncestorOf(focus) ? focus : nullptr;
}

void PageView::finishEditing()
{
    QWidget *editor = openEditor();
    if (!editor)
        return;
    // The same two signals a delegate sends when the user ends an edit. The commit comes first,
    // since closing drops the editor and its text with it.
    emit m_table->itemDelegate()->commitData(editor);
    emit m_table->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void PageView::refuse(const QString &message)
{
    ErrorDisplay::Show(this, message);
    m_table->setFocus();
}

void PageView::copyRows()
{
    QList<PageRow> rows;
    for (const int row : selectedRows())
        rows.append(m_model.row(row));
    // With no row selected the clipboard keeps what it held.
    if (!rows.isEmpty())
        QGuiApplication::clipboard()->setText(PageRowsText(rows));
}

void PageView::deleteRows()
{
    // The text being typed is committed first and becomes a step of its own, so undoing the
    // removal brings the row back with the new text.
    finishEditing();
    QList<int> rows = selectedRows();
    if (rows.isEmpty() && currentRow() >= 0)
        rows = {currentRow()};
    m_model.removeRowsAt(rows);
    m_table->setFocus();
}

void PageView::confirmAndNext()
{
    finishEditing();
    const int row = currentRow();
    if (row < 0)
        return;
    // The result is not needed: a row already typed or confirmed is left as it is, and the key
    // still goes on to the next doubtful one.
    m_model.confirmRow(row);
    nextDoubtful(true);
}

void PageView::nextDoubtful(bool forward)
{
    finishEditing();
    const int row = currentRow();
    // The search goes by the review's own order, not by the order the table shows. With no current
    // row it gets no starting point instead of a -1 turned into a huge index.
    const auto next = m_model.review().NextDoubtful(
        row < 0 ? std::nullopt : std::optional<std::size_t>(row), forward);
    if (next)
        selectRow(int(*next));
    else if (m_model.doubtfulCount() == 0)
        statusBar()->showMessage(Say(u"沒有需要核對的金額了。", "Nothing left to check."), 5000);
    m_table->setFocus();
}

// Sees the table's keys before the table does. It only moves the current cell and lets the key
// through, so the same digit then opens the editor on the digits: a 4 typed on the status column
// starts the digits with 4.
bool PageView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        // Full-width digits, as a Chinese input method may give, count as well as ASCII ones.
        const bool digit = text.size() == 1 && ((text[0] >= u'0' && text[0] <= u'9') ||
                                                (text[0] >= u'０' && text[0] <= u'９'));
        const QModelIndex current = m_table->currentIndex();
        // Digits typed anywhere in the row replace its digits.
        if (digit && current.isValid() && !(key->modifiers() & Qt::ControlModifier) &&
            current.column() != PageAmountsModel::DigitsColumn)
            m_table->setCurrentIndex(current.siblingAtColumn(PageAmountsModel::DigitsColumn));
    }
    return QMainWindow::eventFilter(watched, event);
}

void PageView::addFromRectangle(const QRect &area)
{
    // The canvas may report an empty rectangle when the drag lay outside the picture; that and
    // anything under 2 pixels either way is dropped here.
    const QRect inside = area.intersected(QRect(0, 0, m_pageWidth, m_pageHeight));
    if (inside.width() < 2 || inside.height() < 2)
        return;
    const QImage crop = modelPixels(m_page.copy(inside));
    // Counts the reads under way. Both this and the decrease in cropReadDone() run on the window's
    // thread, so it needs no lock.
    ++m_cropsRead;
    const QPointer<PageView> view(this);
    // The job works on its own copies of the picture, the area and the reader, and never uses the
    // view itself: it may be closed while the read goes on.
    QThreadPool::globalInstance()->start([view, crop, inside, reader = m_cropReader] {
        // One page reader a thread of the pool, kept for the next rectangle.
        thread_local std::unique_ptr<quenzar::recognition::PageReader> pages;
        PageAmount amount;
        amount.box = {0, 0, crop.width(), crop.height()};
        bool found = true;
        try {
            // Rows may be padded, so the length of a line goes along with the width: a gray row of
            // 5 pixels takes 8 bytes.
            const PixelView pixels{crop.constBits(), crop.width(), crop.height(),
                                   crop.format() == QImage::Format_Grayscale8 ? 1 : 4,
                                   std::size_t(crop.bytesPerLine())};
            if (reader) {
                amount.reading = reader(pixels);
            } else {
                if (!pages)
                    pages = std::make_unique<quenzar::recognition::PageReader>();
                // The amount in the box, digits and place row, as the page's reader finds it:
                // of several, the largest with a value; a box where it finds none is read as
                // one cut line.
                const quenzar::recognition::PageReading read = pages->Read(pixels);
                // Having a value counts before size: an amount with a value and an area of 300
                // wins over one of 900 without.
                const auto best = std::max_element(
                    read.amounts.begin(), read.amounts.end(), [](const auto &a, const auto &b) {
                        return std::pair(!a.value.empty(), a.box.area()) <
                               std::pair(!b.value.empty(), b.box.area());
                    });
                if (best != read.amounts.end())
                    amount = *best;
                else
                    amount.reading = pages->lines().Read(pixels);
            }
            // A confidence of 0 is taken as not worked out yet, as when only the line was read,
            // and is computed from the digits' reading.
            if (amount.digitsConfidence == 0)
                amount.digitsConfidence = quenzar::recognition::DigitsConfidence(amount.reading);
            if (amount.value.empty())
                amount.confidence = amount.digitsConfidence;
        } catch (...) {
            // An exception may not leave a job of the pool, as it would end the program. The
            // amount is added empty over the whole rectangle instead, so the user can type it.
            found = false;
            amount = {};
            amount.box = {0, 0, crop.width(), crop.height()};
        }
        // From the box's pixels to the page's.
        const auto moved = [&](quenzar::recognition::Box &box) {
            box.x += inside.x();
            box.y += inside.y();
        };
        moved(amount.box);
        if (amount.placeBox)
            moved(*amount.placeBox);
        for (auto &glyph : amount.reading.glyphs)
            moved(glyph.box);
        // Sent to the application object, since the view may be gone. The view is tested on the
        // window's thread, where it is also deleted, so it cannot vanish between the test and the
        // call.
        QMetaObject::invokeMethod(
            qApp,
            [view, amount, found] {
                if (view)
                    view->cropReadDone(amount, found);
            },
            Qt::QueuedConnection);
    });
}

void PageView::cropReadDone(const PageAmount &amount, bool found)
{
    --m_cropsRead;
    // An editor open in the table keeps its row: the amount is added, the keys stay there.
    const bool editing = openEditor() != nullptr;
    const int at = m_model.addAmount(amount);
    if (at >= 0 && !editing) {
        selectRow(at);
        // With no value it is the place row that is likely still needed, so the cell to type in is
        // that one; otherwise it is the digits.
        const int column =
            amount.value.empty() ? PageAmountsModel::PlaceColumn : PageAmountsModel::DigitsColumn;
        m_table->setCurrentIndex(m_order.mapFromSource(m_model.index(at, column)));
        m_table->setFocus();
    }
    if (!found || amount.reading.digits.empty())
        statusBar()->showMessage(Say(u"方框裡沒有讀出數字：請在表中填寫。",
                                     "No digits read in the box: type them in the table."));
    else if (amount.value.empty())
        statusBar()->showMessage(
            Say(u"已新增金額：請填寫位數／單位。", "Amount added: type its place / unit."));
    else
        statusBar()->showMessage(Say(u"已新增金額。", "Amount added."));
    emit cropRead();
}

void PageView::autosave()
{
    const QString path = autosavePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes beside the target and replaces it only on commit, so a write that breaks
    // off leaves the earlier autosave whole.
    QSaveFile file(path);
    // A folder that cannot be written to gives no message, as this runs after every step; the
    // corrections are then held only in the window.
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(ReviewAutosave(m_model.review(), m_name));
    file.commit();
}

void PageView::offerAutosave()
{
    // Offered before anything is done in this view, which would be lost otherwise.
    std::optional<quenzar::recognition::review::Review> kept = std::move(m_kept);
    // Moving from an optional leaves it holding an emptied review, so it has to be reset to count
    // as none.
    m_kept.reset();
    if (!kept || m_undo.count() > 0)
        return;
    int corrections = 0;
    for (const auto &amount : kept->Amounts())
        corrections += amount.Corrected();
    // Removed rows leave no amount to count, so the difference in number stands for them: 2
    // corrected amounts among 9 kept, where the page was read with 10, make 2 + 1 = 3.
    corrections += std::abs(int(kept->Size()) - m_model.rowCount());
    if (corrections == 0)
        return;
    // The question runs the events: the view may go meanwhile, or an edit be made in it.
    const QPointer<PageView> alive(this);
    bool take = false;
    if (restoreQuestion()) {
        take = restoreQuestion()(*this, corrections);
    } else {
        // The box is a child of the view and is deleted with it. It is therefore made on the heap,
        // and neither read nor deleted before the view is known to be alive.
        auto *box = new QMessageBox(
            QMessageBox::Question, windowTitle().remove(QStringLiteral("[*]")),
            Say(u"這張圖片有上次沒儲存的 %1 處更正。要接著用嗎？",
                "This picture has %1 corrections kept from last time. Take them back?")
                .arg(corrections),
            QMessageBox::Yes | QMessageBox::No, this);
        box->setTextFormat(Qt::PlainText);
        box->button(QMessageBox::Yes)->setText(Say(u"接著用", "Take them back"));
        box->button(QMessageBox::No)->setText(Say(u"重新開始", "Start afresh"));
        const int answer = box->exec();
        if (!alive)
            return;
        delete box;
        take = answer == QMessageBox::Yes;
    }
    // An edit made while the question was up wins over the kept review. Declining leaves the kept
    // file where it is; the autosave of the next command writes over it.
    if (!alive || !take || m_undo.count() > 0)
        return;
    m_model.setReview(std::move(*kept));
    // Taken back, not saved to a file yet.
    m_undo.resetClean();
    setWindowModified(true);
    rebuildBoxes();
    if (m_model.rowCount() > 0)
        selectRow(0);
    m_table->setFocus();
}

void PageView::open()
{
    std::optional<QString> path;
    if (openRunner()) {
        // An empty result means that nothing was chosen, as a cancelled dialog does below.
        path = openRunner()(*this);
    } else {
        const QString chosen = QFileDialog::getOpenFileName(
            this, Say(u"開啟頁面", "Open a page"), QFileInfo(m_savePath).absolutePath(),
            Say(u"存過的頁面 (*.xml *.json);;圖片 (*.png *.jpg *.jpeg *.tif *.tiff *.webp *.bmp)",
                "Saved pages (*.xml *.json);;Pictures (*.png *.jpg *.jpeg *.tif *.tiff *.webp "
                "*.bmp)"));
        if (!chosen.isEmpty())
            path = chosen;
    }
    m_table->setFocus();
    if (path && Main_Frm)
        Main_Frm->openPictures({*path});
}

bool PageView::save()
{
    // With no file yet, the first save asks for a name; saveAs() commits the open editor itself.
    if (m_savePath.isEmpty())
        return saveAs();
    finishEditing();
    return writeTo(m_savePath);
}

bool PageView::saveAs()
{
    // Committed before the dialog takes the focus, as finishEditing() finds an editor only by the
    // focus.
    finishEditing();
    if (!m_saveDialog.execute(this)) {
        m_table->setFocus();
        return false;
    }
    return writeTo(m_saveDialog.fileName());
}

bool PageView::writeTo(const QString &path)
{
    try {
        // A picture whose file is known is named relative to the saved file's folder.
        quenzar::WriteExportFile(path,
                                 PageFileBytes(PageFileKindOf(path), m_model.review(),
                                               m_picturePath.isEmpty() ? m_name : m_picturePath,
                                               m_picturePath.isEmpty() ? QString() : path));
    } catch (const quenzar::ExportError &error) {
        // In the view's words, with the system's reason.
        QString reason = QString::fromStdString(error.reason());
        // Errors of this kind are worded by the exception's own text; for the others the reason
        // alone follows the message, and the colon goes when there is none.
        if (error.kind() == quenzar::ExportError::Kind::Other)
            reason = QString::fromUtf8(error.what());
        const QString message = error.kind() == quenzar::ExportError::Kind::WriteFailed
                                    ? Say(u"無法寫入「%1」", "Cannot write '%1'").arg(path)
                                    : Say(u"無法儲存「%1」", "Cannot save '%1'").arg(path);
        ErrorDisplay::Show(this, reason.isEmpty() ? message : message + Say(u"：", ": ") + reason);
        m_table->setFocus();
        return false;
    }
    // Reached only once the file is written. After a failure the save path, the unsaved mark and
    // the autosave stay as they were, and the false result makes closeEvent() keep the window
    // open.
    m_savePath = path;
    m_undo.setClean();
    setWindowModified(false);
    // Saved, the corrections need no keeping beside the settings until the next one.
    QFile::remove(autosavePath());
    statusBar()->showMessage(Say(u"已儲存 ", "Saved ") + QFileInfo(path).fileName());
    m_table->setFocus();
    return true;
}

void PageView::showKeys()
{
    QStringList lines;
    for (const char *name :
         {"nextDoubtful", "previousDoubtful", "confirm", "undo", "redo", "delete", "save", "copy",
          "zoomIn", "zoomOut", "fit", "actualSize", "close"}) {
        // The keys are read from the actions, so a changed shortcut shows here by itself; the
        // lines added below the loop are for input that no action covers and are kept by hand.
        QAction *act = action(name);
        QStringList keys;
        for (const QKeySequence &key : act->shortcuts())
            keys.append(key.toString(QKeySequence::NativeText));
        lines.append(keys.join(QStringLiteral(" / ")) + QStringLiteral("\t") +
                     act->text().remove(u'&').remove(u'…'));
    }
    lines.append(Say(u"0–9\t在列上打字：取代數字", "0–9\ttyped on a row: replace its digits"));
    lines.append(Say(u"Tab\t到位數／單位（會列出可用的）", "Tab\tto the place / unit (offered)"));
    lines.append(Say(u"Ctrl+滾輪\t縮放圖片", "Ctrl+wheel\tzoom the picture"));
    lines.append(
        Say(u"Shift+拖曳\t在金額上也畫新方框", "Shift+drag\tdraw a new box over an amount too"));
    // Of no parent: the view may go while the box is up.
    QMessageBox box(QMessageBox::Information, Say(u"按鍵", "Keys"), lines.join(u'\n'),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    const QPointer<PageView> alive(this);
    box.exec();
    if (alive)
        m_table->setFocus();
}

QString PageView::askText() const
{
    return Say(u"「%1」的更正還沒有儲存。要先儲存嗎？",
               "The corrections of '%1' are not saved. Save them first?")
        .arg(m_name);
}

void PageView::closeEvent(QCloseEvent *event)
{
    // Nothing unsaved, so no question. The mark follows the undo stack's clean state, so undoing
    // back to the last save also closes without asking.
    if (!isWindowModified()) {
        event->accept();
        return;
    }
    // The question runs the events: the view may go meanwhile.
    const QPointer<PageView> alive(this);
    // Stays Cancel unless a button says otherwise, so closing the question itself keeps the window
    // open.
    CloseAnswer answer = CloseAnswer::Cancel;
    if (closeQuestion()) {
        answer = closeQuestion()(*this);
    } else {
        // A child of the view, deleted with it, so the view has to be tested before the box is
        // read or deleted.
        auto *box =
            new QMessageBox(QMessageBox::Question, windowTitle().remove(QStringLiteral("[*]")),
                            askText(), QMessageBox::NoButton, this);
        box->setTextFormat(Qt::PlainText);
        QPushButton *saveButton = box->addButton(Say(u"儲存", "Save"), QMessageBox::AcceptRole);
        QPushButton *discard =
            box->addButton(Say(u"不儲存", "Don't save"), QMessageBox::DestructiveRole);
        box->addButton(Say(u"取消", "Cancel"), QMessageBox::RejectRole);
        box->setDefaultButton(saveButton);
        box->exec();
        if (!alive)
            return;
        if (box->clickedButton() == saveButton)
            answer = CloseAnswer::Save;
        else if (box->clickedButton() == discard)
            answer = CloseAnswer::Discard;
        delete box;
    }
    if (!alive)
        return;
    if (answer == CloseAnswer::Discard) {
        // Removed, or the corrections just given up would be offered again the next time this
        // picture is opened.
        QFile::remove(autosavePath());
        event->accept();
        return;
    }
    // The save may fail or its dialog be cancelled; the close is then ignored and the corrections
    // stay in the window.
    if (answer == CloseAnswer::Save && save()) {
        event->accept();
        return;
    }
    event->ignore();
}
