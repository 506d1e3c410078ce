// SPDX-License-Identifier: MIT
#include "PageView.h"

#include "ErrorDisplay.h"
#include "ExportFile.h"
#include "PageSave.h"
#include "PictureMessages.h"
#include "model/Recognizer.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRubberBand>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyleOptionGraphicsItem>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QThreadPool>
#include <QToolBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>

using quenzar::recognition::PixelView;
using quenzar::recognition::Reading;

namespace {

PageView::CropReader &cropReader()
{
    static PageView::CropReader reader;
    return reader;
}

PageView::CloseQuestion &closeQuestion()
{
    static PageView::CloseQuestion question;
    return question;
}

const QColor SureColour(21, 101, 192);
const QColor DoubtColour(230, 81, 0);
const QColor PickedFill(255, 235, 59, 90);

// The outline of one amount: solid when sure, dashed when doubtful, filled while picked.
class AmountBox : public QGraphicsRectItem
{
public:
    AmountBox(const QRectF &rect, bool doubtful) : QGraphicsRectItem(rect), m_doubtful(doubtful)
    {
        setFlag(ItemIsSelectable);
        QPen pen(doubtful ? DoubtColour : SureColour, 2, doubtful ? Qt::DashLine : Qt::SolidLine);
        pen.setCosmetic(true);
        setPen(pen);
    }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *) override
    {
        if (isSelected())
            painter->fillRect(rect(), PickedFill);
        QPen outline = pen();
        if (isSelected())
            outline.setWidthF(4);
        painter->setPen(outline);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(rect());
        Q_UNUSED(option);
    }
    bool doubtful() const { return m_doubtful; }

private:
    bool m_doubtful;
};

// The pixels of @p image as the line model takes them: gray or RGBA.
QImage modelPixels(const QImage &image)
{
    const bool gray = image.format() == QImage::Format_Grayscale8;
    return gray ? image : image.convertToFormat(QImage::Format_RGBA8888);
}

// The Suzhou column is edited on one line: the digit row, a blank and the place row.
class OneLineSuzhou : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        QStyledItemDelegate::setEditorData(editor, index);
        if (index.column() == PageAmountsModel::SuzhouColumn) {
            if (auto *line = qobject_cast<QLineEdit *>(editor))
                line->setText(index.data(Qt::EditRole).toString().replace(u'\n', u' '));
        }
    }
};

} // namespace

PageCanvas::PageCanvas(QWidget *parent) : QGraphicsView(parent)
{
    setTransformationAnchor(AnchorUnderMouse);
    setResizeAnchor(AnchorViewCenter);
    setDragMode(NoDrag);
    setFocusPolicy(Qt::StrongFocus);
    setBackgroundBrush(QColor(96, 96, 96));
}

void PageCanvas::setZoom(double factor)
{
    factor = std::clamp(factor, 1.0 / 64, 32.0);
    setTransform(QTransform::fromScale(factor, factor));
}

void PageCanvas::fitPicture()
{
    if (scene())
        fitInView(scene()->sceneRect(), Qt::KeepAspectRatio);
}

void PageCanvas::wheelEvent(QWheelEvent *event)
{
    const int steps = event->angleDelta().y();
    if (steps == 0) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    setZoom(zoom() * std::pow(1.25, steps / 120.0));
    event->accept();
}

void PageCanvas::mousePressEvent(QMouseEvent *event)
{
    const QList<QGraphicsItem *> under = items(event->position().toPoint());
    const bool onAmount = std::any_of(under.begin(), under.end(), [](const QGraphicsItem *item) {
        return item->flags() & QGraphicsItem::ItemIsSelectable;
    });
    if (event->button() == Qt::LeftButton && !onAmount) {
        m_dragFrom = event->position().toPoint();
        m_dragging = true;
        if (!m_band)
            m_band = new QRubberBand(QRubberBand::Rectangle, viewport());
        m_band->setGeometry(QRect(m_dragFrom, QSize()));
        m_band->show();
        event->accept();
        return;
    }
    QGraphicsView::mousePressEvent(event);
}

void PageCanvas::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging) {
        m_band->setGeometry(QRect(m_dragFrom, event->position().toPoint()).normalized());
        event->accept();
        return;
    }
    QGraphicsView::mouseMoveEvent(event);
}

void PageCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging || event->button() != Qt::LeftButton) {
        QGraphicsView::mouseReleaseEvent(event);
        return;
    }
    m_dragging = false;
    m_band->hide();
    const QRectF drawn = QRectF(QPointF(m_dragFrom), event->position()).normalized();
    event->accept();
    // A click on the picture, or a slip of the hand, is no rectangle.
    if (drawn.width() < 4 || drawn.height() < 4) {
        if (scene())
            scene()->clearSelection();
        return;
    }
    const QRect area = mapToScene(drawn.toRect()).boundingRect().toRect();
    if (scene())
        emit rectangleDrawn(area.intersected(scene()->sceneRect().toAlignedRect()));
}

PageView::CropReader PageView::SetCropReader(CropReader reader)
{
    return std::exchange(cropReader(), std::move(reader));
}

PageView::CloseQuestion PageView::SetCloseQuestion(CloseQuestion question)
{
    return std::exchange(closeQuestion(), std::move(question));
}

PageView::PageView(const QString &name, const QImage &page,
                   const quenzar::recognition::PageReading &reading, QWidget *parent)
    : QMainWindow(parent), m_name(name), m_pageWidth(page.width()), m_pageHeight(page.height()),
      m_saveDialog(QStringLiteral("csv"), QStringLiteral("CSV 檔案 (*.csv);;PAGE XML (*.xml)"),
                   QFileInfo(name).completeBaseName() + QStringLiteral(".csv"))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(name + QStringLiteral("[*] — 頁面金額"));
    setAccessibleName(QStringLiteral("頁面金額：") + name);
    m_model.setReading(reading);
    m_model.setUndoStack(&m_undo);
    m_order.setSourceModel(&m_model);

    m_scene = new QGraphicsScene(this);
    m_picture = m_scene->addPixmap(QPixmap::fromImage(page));
    m_picture->setZValue(-1);
    m_scene->setSceneRect(0, 0, page.width(), page.height());
    m_canvas = new PageCanvas;
    m_canvas->setObjectName(QStringLiteral("PageCanvas"));
    m_canvas->setAccessibleName(QStringLiteral("頁面圖片"));
    m_canvas->setAccessibleDescription(QStringLiteral(
        "每個金額都有外框；虛線加問號的需要核對。在圖片上拖出方框可新增漏掉的金額。"));
    m_canvas->setScene(m_scene);

    m_table = new QTableView;
    m_table->setObjectName(QStringLiteral("PageAmounts"));
    m_table->setAccessibleName(QStringLiteral("金額表"));
    m_table->setModel(&m_order);
    m_table->setItemDelegate(new OneLineSuzhou(m_table));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
    m_table->setWordWrap(false);
    m_table->horizontalHeader()->setAccessibleName(QStringLiteral("欄標題"));
    m_table->verticalHeader()->setAccessibleName(QStringLiteral("列號"));
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    auto *split = new QSplitter;
    split->setObjectName(QStringLiteral("PageSplit"));
    split->addWidget(m_canvas);
    split->addWidget(m_table);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);
    setCentralWidget(split);

    QMenu *file = menuBar()->addMenu(QStringLiteral("檔案(&F)"));
    QMenu *edit = menuBar()->addMenu(QStringLiteral("編輯(&E)"));
    QMenu *view = menuBar()->addMenu(QStringLiteral("檢視(&V)"));
    addAction(file, "save", QStringLiteral("儲存(&S)…"), {QKeySequence::Save});
    file->addSeparator();
    addAction(file, "close", QStringLiteral("關閉(&C)"),
              {QKeySequence::Close, QKeySequence(Qt::CTRL | Qt::Key_W)});
    QAction *undo = m_undo.createUndoAction(this, QStringLiteral("復原"));
    undo->setObjectName(QStringLiteral("undo"));
    undo->setShortcuts(QKeySequence::Undo);
    edit->addAction(undo);
    QAction *redo = m_undo.createRedoAction(this, QStringLiteral("重做"));
    redo->setObjectName(QStringLiteral("redo"));
    redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence::Redo});
    edit->addAction(redo);
    QWidget::addAction(undo);
    QWidget::addAction(redo);
    edit->addSeparator();
    addAction(edit, "copy", QStringLiteral("複製列(&C)"), {QKeySequence::Copy});
    addAction(edit, "delete", QStringLiteral("刪除金額(&D)"), {QKeySequence::Delete});
    addAction(view, "zoomIn", QStringLiteral("放大(&I)"),
              {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal), QKeySequence::ZoomIn});
    addAction(view, "zoomOut", QStringLiteral("縮小(&O)"),
              {QKeySequence(Qt::Key_Minus), QKeySequence::ZoomOut});
    addAction(view, "fit", QStringLiteral("配合視窗(&F)"), {QKeySequence(Qt::CTRL | Qt::Key_0)});
    addAction(view, "actualSize", QStringLiteral("實際大小 100%(&A)"),
              {QKeySequence(Qt::CTRL | Qt::Key_1)});
    view->addSeparator();
    QAction *doubtfulFirst =
        addAction(view, "doubtfulFirst", QStringLiteral("需核對的排在前面(&Q)"), {});
    doubtfulFirst->setCheckable(true);

    QToolBar *tools = addToolBar(QStringLiteral("工具列"));
    tools->setObjectName(QStringLiteral("PageTools"));
    tools->setAccessibleName(QStringLiteral("工具列"));
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const char *name : {"save", "undo", "redo", "delete", "zoomIn", "zoomOut", "fit",
                             "actualSize", "doubtfulFirst"})
        tools->addAction(action(name));
    for (QAction *act : tools->actions())
        if (QWidget *button = tools->widgetForAction(act))
            button->setAccessibleName(act->text().remove(u'&'));

    connect(action("save"), &QAction::triggered, this, &PageView::save);
    connect(action("close"), &QAction::triggered, this, &QWidget::close);
    connect(action("copy"), &QAction::triggered, this, &PageView::copyRows);
    connect(action("delete"), &QAction::triggered, this, &PageView::deleteRows);
    connect(action("zoomIn"), &QAction::triggered, this,
            [this] { m_canvas->setZoom(m_canvas->zoom() * 1.25); });
    connect(action("zoomOut"), &QAction::triggered, this,
            [this] { m_canvas->setZoom(m_canvas->zoom() / 1.25); });
    connect(action("fit"), &QAction::triggered, m_canvas, &PageCanvas::fitPicture);
    connect(action("actualSize"), &QAction::triggered, this, [this] { m_canvas->setZoom(1); });
    connect(doubtfulFirst, &QAction::toggled, &m_order, &PageAmountsOrder::setDoubtfulFirst);

    connect(&m_model, &PageAmountsModel::editRefused, this, &PageView::refuse);
    connect(&m_undo, &QUndoStack::cleanChanged, this,
            [this](bool clean) { setWindowModified(!clean); });
    connect(&m_model, &QAbstractItemModel::modelReset, this, &PageView::rebuildBoxes);
    connect(&m_model, &QAbstractItemModel::rowsInserted, this, &PageView::rebuildBoxes);
    connect(&m_model, &QAbstractItemModel::rowsRemoved, this, &PageView::rebuildBoxes);
    connect(&m_model, &QAbstractItemModel::dataChanged, this, &PageView::rebuildBoxes);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PageView::showSelectionOnPicture);
    connect(m_table, &QAbstractItemView::activated, this, [this](const QModelIndex &index) {
        if (index.flags() & Qt::ItemIsEditable)
            m_table->edit(index);
    });
    connect(m_scene, &QGraphicsScene::selectionChanged, this, &PageView::pickFromPicture);
    connect(m_canvas, &PageCanvas::rectangleDrawn, this, &PageView::addFromRectangle);

    rebuildBoxes();
    m_table->resizeColumnsToContents();
    statusBar()->showMessage(
        QStringLiteral("找到 %1 個金額，其中 %2 個需要核對")
            .arg(m_model.rowCount())
            .arg(std::count_if(m_model.rows().begin(), m_model.rows().end(),
                               [](const PageRow &row) { return row.doubtful(); })));
    resize(1200, 760);
    // The table gets the room its columns ask for, the picture the rest.
    int tableWidth = m_table->verticalHeader()->sizeHint().width() + 4;
    for (int column = 0; column < PageAmountsModel::ColumnCount; ++column)
        tableWidth += m_table->columnWidth(column);
    tableWidth = std::clamp(tableWidth, 320, 620);
    split->setSizes({1200 - tableWidth, tableWidth});
    // The keys go to the table, at its first amount.
    m_table->setFocus();
    if (m_model.rowCount() > 0)
        m_table->setCurrentIndex(m_order.index(0, 0));
    QMetaObject::invokeMethod(m_canvas, &PageCanvas::fitPicture, Qt::QueuedConnection);
}

PageView::~PageView()
{
    // The table and the picture go before the models and the scene they show, and the scene
    // says nothing of its boxes as it goes.
    m_scene->disconnect(this);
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
    QWidget::addAction(act);
    return act;
}

QAction *PageView::action(const char *name) const
{
    return findChild<QAction *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
}

void PageView::rebuildBoxes()
{
    const QSignalBlocker quiet(m_scene);
    for (QGraphicsRectItem *box : std::as_const(m_boxes))
        delete box;
    m_boxes.clear();
    const QList<PageRow> &rows = m_model.rows();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const PageRow &row = rows[i];
        const bool doubtful = row.doubtful();
        auto *box = new AmountBox(
            row.placeBox ? QRectF(row.box.united(*row.placeBox)) : QRectF(row.box), doubtful);
        box->setData(0, int(i));
        QString label = row.value.isEmpty() ? QString() : row.value + row.unit;
        if (doubtful)
            label = label.isEmpty() ? QStringLiteral("?") : QStringLiteral("? ") + label;
        auto *text = new QGraphicsSimpleTextItem(label, box);
        QFont font = text->font();
        font.setPixelSize(16);
        font.setBold(true);
        text->setFont(font);
        text->setBrush(doubtful ? DoubtColour : SureColour);
        text->setFlag(QGraphicsItem::ItemIgnoresTransformations);
        text->setPos(box->rect().right() + 4, box->rect().top());
        m_scene->addItem(box);
        m_boxes.append(box);
    }
    showSelectionOnPicture();
}

QList<int> PageView::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
        rows.append(m_order.mapToSource(index).row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void PageView::selectRow(int row)
{
    const QModelIndex at = m_order.mapFromSource(m_model.index(row, 0));
    m_table->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
    m_table->scrollTo(at);
}

void PageView::showSelectionOnPicture()
{
    if (m_syncing)
        return;
    m_syncing = true;
    const QList<int> rows = selectedRows();
    for (qsizetype i = 0; i < m_boxes.size(); ++i)
        m_boxes[i]->setSelected(rows.contains(int(i)));
    if (!rows.isEmpty() && rows.first() < m_boxes.size())
        m_canvas->centerOn(m_boxes[rows.first()]);
    m_syncing = false;
}

void PageView::pickFromPicture()
{
    if (m_syncing)
        return;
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
    m_table->selectionModel()->select(picked, QItemSelectionModel::ClearAndSelect);
    if (first >= 0) {
        const QModelIndex at = m_order.mapFromSource(m_model.index(first, 0));
        m_table->selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
        m_table->scrollTo(at);
    }
    m_syncing = false;
}

void PageView::refuse(const QString &message)
{
    ErrorDisplay::Show(this, message);
}

void PageView::copyRows()
{
    QList<PageRow> rows;
    for (const int row : selectedRows())
        rows.append(m_model.row(row));
    if (!rows.isEmpty())
        QGuiApplication::clipboard()->setText(PageRowsText(rows));
}

void PageView::deleteRows()
{
    m_model.removeRowsAt(selectedRows());
}

void PageView::addFromRectangle(const QRect &area)
{
    const QRect inside = area.intersected(QRect(0, 0, m_pageWidth, m_pageHeight));
    if (inside.width() < 2 || inside.height() < 2)
        return;
    const QImage crop = modelPixels(m_picture->pixmap().copy(inside).toImage());
    ++m_cropsRead;
    const QPointer<PageView> view(this);
    QThreadPool::globalInstance()->start([view, crop, inside, reader = cropReader()] {
        // One line model a thread of the pool, kept for the next rectangle.
        thread_local std::unique_ptr<quenzar::recognition::Recognizer> recognizer;
        Reading reading;
        bool found = true;
        try {
            const PixelView pixels{crop.constBits(), crop.width(), crop.height(),
                                   crop.format() == QImage::Format_Grayscale8 ? 1 : 4,
                                   std::size_t(crop.bytesPerLine())};
            if (reader) {
                reading = reader(pixels);
            } else {
                if (!recognizer)
                    recognizer = std::make_unique<quenzar::recognition::Recognizer>();
                reading = recognizer->Read(pixels);
            }
        } catch (...) {
            found = false;
        }
        QMetaObject::invokeMethod(
            qApp,
            [view, inside, reading, found] {
                if (view)
                    view->cropReadDone(inside, reading, found);
            },
            Qt::QueuedConnection);
    });
}

void PageView::cropReadDone(const QRect &area, const Reading &reading, bool found)
{
    --m_cropsRead;
    PageRow row;
    row.status = PageRow::Status::Added;
    row.box = area;
    row.digits = QString::fromStdString(reading.digits);
    for (const auto &glyph : reading.glyphs)
        row.glyphConfidences.append(glyph.confidence);
    if (found)
        row.confidence = reading.confidence();
    // In reading order: before the first amount that stands lower, or on the same line further
    // right.
    const QList<PageRow> &rows = m_model.rows();
    int at = int(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QRect &other = rows[i].box;
        const bool sameLine = other.top() < area.bottom() && area.top() < other.bottom();
        if ((sameLine && other.x() > area.x()) || (!sameLine && other.top() > area.top())) {
            at = int(i);
            break;
        }
    }
    m_model.addRow(at, row);
    selectRow(at);
    const QModelIndex cell =
        m_order.mapFromSource(m_model.index(at, PageAmountsModel::PlaceColumn));
    m_table->setCurrentIndex(cell);
    if (!found)
        statusBar()->showMessage(QStringLiteral("方框裡沒有讀出數字：請在表中填寫。"));
    else
        statusBar()->showMessage(QStringLiteral("已新增金額：請填寫位數／單位。"));
    emit cropRead();
}

bool PageView::save()
{
    if (!m_saveDialog.execute(this))
        return false;
    const QString path = m_saveDialog.fileName();
    try {
        const PageSheet sheet{m_name, m_pageWidth, m_pageHeight, m_model.rows()};
        quenzar::WriteExportFile(path, PageFileBytes(PageFileKindOf(path), sheet));
    } catch (const std::exception &error) {
        ErrorDisplay::Show(this, QString::fromUtf8(error.what()));
        return false;
    }
    m_undo.setClean();
    statusBar()->showMessage(QStringLiteral("已儲存 ") + QFileInfo(path).fileName());
    return true;
}

QString PageView::askText() const
{
    return QStringLiteral("「%1」的更正還沒有儲存。要先儲存嗎？").arg(m_name);
}

void PageView::closeEvent(QCloseEvent *event)
{
    if (m_undo.isClean()) {
        event->accept();
        return;
    }
    CloseAnswer answer = CloseAnswer::Cancel;
    if (closeQuestion()) {
        answer = closeQuestion()(*this);
    } else {
        QMessageBox box(QMessageBox::Question, windowTitle().remove(QStringLiteral("[*]")),
                        askText(), QMessageBox::NoButton, this);
        box.setTextFormat(Qt::PlainText);
        QPushButton *saveButton = box.addButton(QStringLiteral("儲存"), QMessageBox::AcceptRole);
        QPushButton *discard =
            box.addButton(QStringLiteral("不儲存"), QMessageBox::DestructiveRole);
        box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        box.setDefaultButton(saveButton);
        box.exec();
        if (box.clickedButton() == saveButton)
            answer = CloseAnswer::Save;
        else if (box.clickedButton() == discard)
            answer = CloseAnswer::Discard;
    }
    if (answer == CloseAnswer::Discard || (answer == CloseAnswer::Save && save())) {
        event->accept();
        return;
    }
    event->ignore();
}
