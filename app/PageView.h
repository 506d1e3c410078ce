// SPDX-License-Identifier: MIT
#pragma once

#include "page/Page.h"
#include "PageAmountsModel.h"
#include "SaveDialog.h"

#include <QGraphicsView>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QUndoStack>

#include <functional>

class QAction;
class QGraphicsPixmapItem;
class QGraphicsRectItem;
class QRubberBand;
class QTableView;

/**
 * @brief The picture of a page, zoomable: a drag over the picture draws a rectangle, a click on
 * an amount's box picks it, the wheel zooms about the pointer.
 */
class PageCanvas : public QGraphicsView
{
    Q_OBJECT

public:
    explicit PageCanvas(QWidget *parent = nullptr);

    /// The zoom factor: 1 shows the picture's pixels one to one.
    double zoom() const { return transform().m11(); }
    /// Sets the zoom factor, within 1/64 and 32.
    void setZoom(double factor);
    /// Shows the whole picture.
    void fitPicture();

signals:
    /// A rectangle drawn over the picture, in the picture's pixels.
    void rectangleDrawn(const QRect &rectangle);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPoint m_dragFrom;
    bool m_dragging = false;
    QRubberBand *m_band = nullptr;
};

/**
 * @brief The amounts found on one page, for review: a window of its own, titled with the
 * picture's name.
 *
 * The picture, with each amount outlined and its value beside it, is beside the table of the
 * amounts (PageAmountsModel), in reading order or with the doubtful ones first. Picking a row
 * centres and marks its box, and clicking a box picks its row. A doubtful amount (a glyph read
 * below LowConfidence, or no value) is outlined in orange, dashed, with a question mark.
 *
 * Cells are edited in place (Enter or F2), a rectangle drawn on the picture adds the amount in
 * it, read at once with the line model away from the interface thread, and Delete removes the
 * rows picked; each of these is one step of the undo stack (Ctrl+Z, Ctrl+Shift+Z). Save (Ctrl+S)
 * writes a CSV file or a PAGE XML file (PageSave.h) through the safe save of the exports; Ctrl+C
 * copies the rows picked as tab-separated text. Closing with corrections not saved asks first.
 */
class PageView : public QMainWindow
{
    Q_OBJECT

public:
    /// The view of @p page, named @p name, with the amounts of @p reading.
    PageView(const QString &name, const QImage &page,
             const quenzar::recognition::PageReading &reading, QWidget *parent = nullptr);
    ~PageView() override;

    const QString &pictureName() const { return m_name; }
    PageAmountsModel &amounts() { return m_model; }
    PageAmountsOrder &order() { return m_order; }
    QUndoStack &undoStack() { return m_undo; }
    QTableView *table() const { return m_table; }
    PageCanvas *canvas() const { return m_canvas; }
    /// The outline of each amount, in the rows' order.
    const QList<QGraphicsRectItem *> &boxes() const { return m_boxes; }
    /// The rows picked in the table, as rows of amounts(), in order.
    QList<int> selectedRows() const;
    /// Picks the row @p row of amounts() in the table, and shows its box.
    void selectRow(int row);
    /// True while rectangles drawn on the picture are being read.
    bool readingCrops() const { return m_cropsRead > 0; }
    /// The save dialog, which remembers the last file saved.
    const SaveDialog &saveDialog() const { return m_saveDialog; }
    /// The action of @p name: save, close, undo, redo, copy, delete, zoomIn, zoomOut, fit,
    /// actualSize or doubtfulFirst.
    QAction *action(const char *name) const;

    /// Reads the numeral in a rectangle drawn on the picture, in place of the line model (tests).
    using CropReader =
        std::function<quenzar::recognition::Reading(const quenzar::recognition::PixelView &)>;
    /// Replaces the reader of rectangles for the readings started from now on; returns the
    /// previous one. An empty reader restores the line model.
    static CropReader SetCropReader(CropReader reader);

    /// The answers to closing with corrections not saved.
    enum class CloseAnswer { Save, Discard, Cancel };
    /// Answers in place of the question box (tests).
    using CloseQuestion = std::function<CloseAnswer(PageView &view)>;
    /// Replaces the question; returns the previous one. An empty one restores the box.
    static CloseQuestion SetCloseQuestion(CloseQuestion question);

public slots:
    /// Saves through the save dialog; true once the file is written.
    bool save();
    /// Copies the rows picked to the clipboard, tab-separated, one line each.
    void copyRows();
    /// Removes the rows picked, as one step of the undo stack.
    void deleteRows();
    /// Reads the rectangle @p area of the picture and adds the amount in it.
    void addFromRectangle(const QRect &area);

signals:
    /// A rectangle drawn on the picture has been read, and its row added.
    void cropRead();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QAction *addAction(QMenu *menu, const char *name, const QString &text,
                       const QList<QKeySequence> &keys);
    void rebuildBoxes();
    void showSelectionOnPicture();
    void pickFromPicture();
    void cropReadDone(const QRect &area, const quenzar::recognition::Reading &reading, bool found);
    void refuse(const QString &message);
    QString askText() const;

    QString m_name;
    QGraphicsPixmapItem *m_picture = nullptr; ///< the page, held once, as the scene draws it
    int m_pageWidth = 0;
    int m_pageHeight = 0;
    PageAmountsModel m_model;
    PageAmountsOrder m_order;
    QUndoStack m_undo;
    QGraphicsScene *m_scene = nullptr;
    PageCanvas *m_canvas = nullptr;
    QTableView *m_table = nullptr;
    QList<QGraphicsRectItem *> m_boxes;
    bool m_syncing = false;
    int m_cropsRead = 0;
    SaveDialog m_saveDialog;
};
