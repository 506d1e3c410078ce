// SPDX-License-Identifier: MIT
#pragma once

#include "page/Page.h"
#include "review/Review.h"

#include <QAbstractTableModel>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QSortFilterProxyModel>
#include <QString>

#include <optional>

class QUndoStack;

/// The page view's words: Traditional Chinese, or English under an English locale.
namespace PageWords {
/// True when the page view speaks English: the system's locale is English, or SetEnglish() said so.
bool English();
/// Makes the page view speak English (true), Chinese (false) or as the locale says (empty).
void SetEnglish(std::optional<bool> english);
/// @p chinese, or @p english when the view speaks English.
QString Say(const char16_t *chinese, const char *english);
/// The words of a refused correction: the text refused and why.
QString Refusal(const quenzar::recognition::review::ReviewError &error);
} // namespace PageWords

/// One amount of a page as the page view shows it: a projection of the review's amount.
struct PageRow
{
    /// How the row came to be.
    enum class Status {
        Read,      ///< as the reader gave it
        Confirmed, ///< confirmed by the user as read
        Corrected, ///< typed over by the user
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
    /// Each glyph's confidence (1 once the user typed or confirmed the amount).
    QList<float> glyphConfidences;
    /// The value's confidence, or the digits' when there is no value.
    float confidence = 0;
    /// The digit row in the page's pixels.
    QRect box;
    /// The place row in the page's pixels, when there is one.
    std::optional<QRect> placeBox;
    Status status = Status::Read;
    /// Whether the amount still needs a look (ReviewedAmount::Doubtful()).
    bool isDoubtful = false;
    /// True when the reader doubts the digit row as a whole, and where a digit may be missing.
    bool lineDoubtful = false;
    int missingAt = -1;

    bool doubtful() const { return isDoubtful; }
    /// The digit row in glyphs as the notation writes them.
    QString suzhouDigits() const;
    /// The two rows of the written amount, joined by a line break.
    QString suzhou() const;

    /// The row of @p amount.
    static PageRow Of(const quenzar::recognition::review::ReviewedAmount &amount);
};

/**
 * @brief The amounts of one page under review, as a table for the page view: a Qt model over
 * the review core (review::Review), which holds the amounts, the correction rule, the doubt and
 * the commands.
 *
 * Columns: the crop of the amount's picture, the digits (editable), the place row (editable),
 * the value with its unit, the written amount in Suzhou numerals (editable), the confidence and
 * the status. A refused edit changes nothing and its reason is given by editRefused(). Each
 * command of the core is one step of the undo stack given to setUndoStack(), whose undo and redo
 * run the core's.
 */
class PageAmountsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        CropColumn,
        DigitsColumn,
        PlaceColumn,
        ValueColumn,
        SuzhouColumn,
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

    /// The most room an amount's crop takes in its row.
    static constexpr QSize CropSize{112, 40};

    explicit PageAmountsModel(QObject *parent = nullptr);

    /// Replaces every row by the amounts of @p reading, in reading order, nothing done yet.
    void setReading(const quenzar::recognition::PageReading &reading);
    /// Replaces the review whole (corrections given back); nothing to undo.
    void setReview(quenzar::recognition::review::Review review);
    /// The picture the crops are cut from.
    void setPicture(const QImage &picture);
    /// The undo stack that every command goes through; none runs them with no undo step.
    void setUndoStack(QUndoStack *stack) { m_undo = stack; }

    const quenzar::recognition::review::Review &review() const { return m_review; }
    QList<PageRow> rows() const;
    PageRow row(int index) const;
    /// The amounts still doubtful.
    int doubtfulCount() const { return int(m_review.DoubtfulCount()); }

    /// Adds @p amount where it falls in reading order; returns its row.
    int addAmount(const quenzar::recognition::PageAmount &amount);
    /// Removes the rows @p indexes as one step.
    void removeRowsAt(QList<int> indexes);
    /// Confirms the row @p index as read; false when it was typed or confirmed already.
    bool confirmRow(int index);
    /// Moves or resizes the row's boxes; false when nothing moves.
    bool moveBox(int index, const QRect &box, const std::optional<QRect> &placeBox);

    /// Undoes (redoes) the core's last command: the undo stack's commands call these.
    void undoStep();
    void redoStep();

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
    /// A command done, undone or redone: the row it touched.
    void commandRan(int row);

private:
    /// Runs a command of the core: true when done, false when it changed nothing, empty when
    /// refused (editRefused() then says why).
    template <typename Run> std::optional<bool> run(Run &&command);
    void observe(const quenzar::recognition::review::Change &change, bool done);
    QImage crop(const PageRow &row) const;

    quenzar::recognition::review::Review m_review;
    QImage m_picture;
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
