// SPDX-License-Identifier: MIT
#pragma once

#include "page/Page.h"

#include <QAbstractTableModel>
#include <QList>
#include <QRect>
#include <QSortFilterProxyModel>
#include <QString>

#include <optional>

class QUndoStack;

/// One amount of a page as the page view holds it: as read, or as the user corrected it.
struct PageRow
{
    /// How the row came to be.
    enum class Status {
        Read,      ///< as the reader gave it
        Corrected, ///< edited by the user
        Added      ///< drawn on the picture by the user
    };

    /// The digits of the digit row, ASCII, such as "4022"; empty when nothing was read.
    QString digits;
    /// The place row, such as 十萬元; empty when there is none or it was not read.
    QString placeRow;
    /// The value by the rule of written amounts ("40.22"), empty when unknown.
    QString value;
    /// The unit of the place row (元), empty for none.
    QString unit;
    /// Each glyph's confidence as read; empty once the digits were typed.
    QList<float> glyphConfidences;
    /// The amount's confidence as read, or a negative number for a row the user wrote.
    float confidence = -1;
    /// The digit row in the page's pixels.
    QRect box;
    /// The place row in the page's pixels, when there is one.
    std::optional<QRect> placeBox;
    Status status = Status::Read;
    /// The reader's own doubt about the amount as read (PageAmount::doubtful()).
    bool readDoubtful = false;
    /// How sure the reader is of the digit row as a whole, and where a digit may be missing in
    /// it (Reading::lineConfidence, Reading::missingAt).
    float lineConfidence = 1;
    int missingAt = -1;

    /// True when the reader doubts the digit row as read as a whole (Reading::doubtful()).
    bool lineDoubtful() const;
    /// True when the row needs a look: as read, when the reader says so; once the user has
    /// written in it, when it has no value or a glyph read below LowConfidence is left.
    bool doubtful() const;
    /// The digit row in glyphs as the notation writes them (zero as 〇, every second 〡 〢 〣 of a
    /// run horizontal).
    QString suzhouDigits() const;
    /// The two rows of the written amount, joined by a line break (the digits alone without a
    /// place row).
    QString suzhou() const;

    /// The row of @p amount as read.
    static PageRow FromAmount(const quenzar::recognition::PageAmount &amount);
};

/**
 * @brief The amounts of one page in reading order, as a table for the page view.
 *
 * Columns: the value with its unit, the place row (place and unit, editable), the written
 * amount in Suzhou numerals (its two rows, editable), the digits (editable), the confidence and
 * the status. An edit is checked and its value worked out by the rule of written amounts
 * (quenzar::ReadAmount); a refused edit changes nothing and its reason is given by
 * editRefused(). Accepted edits go through the undo stack given to setUndoStack(), as do
 * rows added and removed by the view, so that each one is undone in one step.
 */
class PageAmountsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        ValueColumn,
        PlaceColumn,
        SuzhouColumn,
        DigitsColumn,
        ConfidenceColumn,
        StatusColumn,
        ColumnCount
    };
    enum Role {
        /// True for a doubtful row.
        DoubtfulRole = Qt::UserRole + 1,
        /// The row's place in reading order, for sorting back to it.
        OrderRole,
    };

    explicit PageAmountsModel(QObject *parent = nullptr);

    /// Replaces every row by the amounts of @p reading, in reading order.
    void setReading(const quenzar::recognition::PageReading &reading);
    /// The undo stack that edits, additions and removals go through; none applies them at once.
    void setUndoStack(QUndoStack *stack) { m_undo = stack; }

    const QList<PageRow> &rows() const { return m_rows; }
    const PageRow &row(int index) const { return m_rows.at(index); }

    /// Adds @p row at @p index, through the undo stack.
    void addRow(int index, const PageRow &row);
    /// Removes the rows @p indexes, through the undo stack, as one step.
    void removeRowsAt(QList<int> indexes);
    /// Puts @p row at @p index as it stands, with no check (the undo commands).
    void putRow(int index, const PageRow &row);
    /// Inserts and takes out rows with no undo step (the undo commands).
    void insertRowNow(int index, const PageRow &row);
    void takeRowNow(int index);

    /**
     * @brief The row @p row with the cell @p column set to @p text, its value worked out anew
     * and its status Corrected; throws std::runtime_error with a message for the user when the
     * text is refused.
     */
    static PageRow Edited(const PageRow &row, int column, const QString &text);
    /// The value and unit of @p row worked out from its digits and place row.
    static void Recompute(PageRow &row);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    /// An edit refused: the reason, for the user.
    void editRefused(const QString &message);

private:
    QList<PageRow> m_rows;
    QUndoStack *m_undo = nullptr;
};

/// The rows in reading order, or the doubtful ones first (each group in reading order).
class PageAmountsOrder : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit PageAmountsOrder(QObject *parent = nullptr);
    void setDoubtfulFirst(bool first);
    bool doubtfulFirst() const { return m_doubtfulFirst; }

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    bool m_doubtfulFirst = false;
};

/// The rows @p rows as tab-separated text, one line each, for the clipboard.
QString PageRowsText(const QList<PageRow> &rows);
