// SPDX-License-Identifier: MIT
#pragma once

#include "PageAmountsModel.h"
#include "PageCanvas.h"
#include "Readers.h"
#include "SaveDialog.h"
#include "page/Page.h"

#include <QByteArray>
#include <QGraphicsView>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QUndoStack>

#include <functional>
#include <optional>

class QAction;
class QGraphicsPixmapItem;
class QGraphicsRectItem;
class QGraphicsSimpleTextItem;
class QLabel;
class QRubberBand;
class QTableView;

/**
 * @brief The amounts found on one page, for review: a window of its own, titled with the
 * picture's name.
 *
 * The picture, with each amount outlined and its value beside it, is beside the table of the
 * amounts (PageAmountsModel over the review core), each row with the amount's crop. Picking a
 * row centres the picture on its box at a readable zoom, and clicking a box picks its row. A
 * doubtful amount is outlined in orange, dashed, with a question mark; the status bar counts
 * those left.
 *
 * Keyboard first: F8 and Shift+F8 pick the next and previous doubtful amount; Ctrl+Return
 * confirms the amount picked and moves to the next doubtful one; digits typed replace the row's
 * digits and Tab moves to its place row, which offers the places and units; Delete removes the
 * rows picked. Each is one step of the undo stack (Ctrl+Z; Ctrl+Shift+Z or Ctrl+Y), and the
 * keys stay in the table after each. Save (Ctrl+S) writes CSV, PAGE XML, ALTO or JSON as
 * quenzar-cli writes them. Corrections are kept as they are made beside the settings, keyed by the
 * picture's content, and offered back when the same picture is opened; closing with corrections
 * not saved asks first.
 */
class PageView : public QMainWindow
{
    Q_OBJECT

public:
    /// The view of @p page, named @p name, with the amounts of @p reading; @p picturePath is
    /// the picture's file (empty for a pasted picture), which its saved files name. A rectangle
    /// drawn on the picture is read by @p cropReader (the models when it is empty).
    PageView(const QString &name, const QImage &page,
             const quenzar::recognition::PageReading &reading, const QString &picturePath = {},
             Readers::LineReader cropReader = {}, QWidget *parent = nullptr);
    ~PageView() override;

    const QString &pictureName() const { return m_name; }
    /// The picture's file, absolute, as the saved files name it; empty for a pasted picture.
    const QString &picturePath() const { return m_picturePath; }
    PageAmountsModel &amounts() { return m_model; }
    PageAmountsOrder &order() { return m_order; }
    QUndoStack &undoStack() { return m_undo; }
    QTableView *table() const { return m_table; }
    PageCanvas *canvas() const { return m_canvas; }
    /// The outline of each amount, in the rows' order.
    const QList<QGraphicsRectItem *> &boxes() const { return m_boxes; }
    /// The label of each amount's outline, in the rows' order (hidden where it has no room).
    const QList<QGraphicsSimpleTextItem *> &labels() const { return m_labels; }
    /// The rows picked in the table, as rows of amounts(), in order.
    QList<int> selectedRows() const;
    /// The row of amounts() of the table's current cell, or -1.
    int currentRow() const;
    /// Picks the row @p row of amounts() in the table, and shows its box.
    void selectRow(int row);
    /// True while rectangles drawn on the picture are being read.
    bool readingCrops() const { return m_cropsRead > 0; }
    /// The save dialog, which remembers the last file saved.
    const SaveDialog &saveDialog() const { return m_saveDialog; }
    /// The action of @p name: save, close, undo, redo, confirm, nextDoubtful, previousDoubtful,
    /// copy, delete, zoomIn, zoomOut, fit, actualSize, doubtfulFirst or keys.
    QAction *action(const char *name) const;
    /// The status bar's count of what is still doubtful.
    QString doubtText() const;

    /// True for a file that a page view saves and opens again: PAGE XML (.xml) or JSON (.json).
    static bool IsSavedPage(const QString &path);
    /**
     * @brief The view of the page saved in @p path, with its picture (named in the file,
     * relative to its folder); Save writes to @p path again. Throws std::runtime_error with
     * the reason in the view's language when the file or its picture cannot be read, or the
     * picture is not the size the page was saved at. A rectangle drawn on it is read by
     * @p cropReader, as for the constructor.
     */
    static PageView *OpenSaved(const QString &path, Readers::LineReader cropReader = {});
    /// The file Save writes to without asking, once one is chosen or opened; empty before.
    const QString &savePath() const { return m_savePath; }

    /// Runs in place of the open dialog: gives the chosen path, or nothing (tests).
    using OpenRunner = std::function<std::optional<QString>(PageView &view)>;
    static OpenRunner SetOpenRunner(OpenRunner runner);

    /// The file the corrections of the picture of @p hash are kept in as they are made.
    static QString AutosavePath(const QByteArray &hash);
    /// The autosave file of this view's picture.
    QString autosavePath() const { return AutosavePath(m_hash); }

    /// Reads the numeral in a rectangle drawn on the picture, in place of the page's reader.
    using CropReader = Readers::LineReader;

    /// The answers to closing with corrections not saved.
    enum class CloseAnswer { Save, Discard, Cancel };
    /// Answers in place of the question box (tests).
    using CloseQuestion = std::function<CloseAnswer(PageView &view)>;
    /// Replaces the question; returns the previous one. An empty one restores the box.
    static CloseQuestion SetCloseQuestion(CloseQuestion question);
    /// Answers whether to take back the corrections kept of an earlier review (tests).
    using RestoreQuestion = std::function<bool(PageView &view, int corrections)>;
    static RestoreQuestion SetRestoreQuestion(RestoreQuestion question);

public slots:
    /// Saves to the file saved to or opened, else through the save dialog; true once written.
    bool save();
    /// Saves through the save dialog; true once the file is written.
    bool saveAs();
    /// Opens a page saved as PAGE XML or JSON, or a picture, chosen in the open dialog.
    void open();
    /// Copies the rows picked to the clipboard, tab-separated, one line each.
    void copyRows();
    /// Removes the rows picked, as one step of the undo stack.
    void deleteRows();
    /// Confirms the amount picked and picks the next doubtful one.
    void confirmAndNext();
    /// Picks the next (@p forward) or previous doubtful amount.
    void nextDoubtful(bool forward = true);
    /// Reads the rectangle @p area of the picture with the page's reader and adds the amount in
    /// it, digits and place row (read as one cut line when the reader finds no amount in it).
    void addFromRectangle(const QRect &area);
    /// Offers back the corrections kept of this picture when the view opened, when there are
    /// any and nothing is done in the view yet.
    void offerAutosave();

signals:
    /// A rectangle drawn on the picture has been read, and its row added.
    void cropRead();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *addAction(QMenu *menu, const char *name, const QString &text,
                       const QList<QKeySequence> &keys);
    void rebuildBoxes();
    void placeLabels();
    void showSelectionOnPicture();
    void pickFromPicture();
    void commandRan(int row);
    void finishEditing();
    bool writeTo(const QString &path);
    /// The editor open in the table, with the keys, or none.
    QWidget *openEditor() const;
    void cropReadDone(const quenzar::recognition::PageAmount &amount, bool found);
    void refuse(const QString &message);
    void showCount();
    void autosave();
    void showKeys();
    QString askText() const;

    QString m_name;
    QString m_savePath;
    /// The picture's file, absolute; empty for a pasted picture.
    QString m_picturePath;
    Readers::LineReader m_cropReader;
    QImage m_page;
    QByteArray m_hash;
    QGraphicsPixmapItem *m_picture = nullptr; ///< the page, held once, as the scene draws it
    int m_pageWidth = 0;
    int m_pageHeight = 0;
    PageAmountsModel m_model;
    PageAmountsOrder m_order;
    QUndoStack m_undo;
    QGraphicsScene *m_scene = nullptr;
    PageCanvas *m_canvas = nullptr;
    QTableView *m_table = nullptr;
    QLabel *m_count = nullptr;
    QList<QGraphicsRectItem *> m_boxes;
    QList<QGraphicsSimpleTextItem *> m_labels;
    bool m_syncing = false;
    int m_cropsRead = 0;
    /// The corrections kept of this picture when the view opened, until offered back.
    std::optional<quenzar::recognition::review::Review> m_kept;
    SaveDialog m_saveDialog;
};
