// SPDX-License-Identifier: MIT
#include "PageAmountsModel.h"

#include "PictureMessages.h"

#include "Messages.h"
#include "SuzhouEncoder.h"
#include "WrittenAmount.h"

#include <QBrush>
#include <QColor>
#include <QLocale>
#include <QPixmap>
#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>

using quenzar::recognition::Box;
using quenzar::recognition::LowConfidence;
using quenzar::recognition::PageAmount;
namespace review = quenzar::recognition::review;

namespace PageWords {

namespace {
// Holds the language set by SetEnglish(), or nothing while the system's language is to be
// followed. Returned by reference so that the setter writes the same static that English() reads.
std::optional<bool> &chosen()
{
    static std::optional<bool> english;
    return english;
}
} // namespace

// An explicit choice wins over the system locale. The answer is worked out at each call, so
// SetEnglish() with an empty optional goes back to following the system.
bool English()
{
    if (chosen())
        return *chosen();
    return QLocale::system().language() == QLocale::English;
}

void SetEnglish(std::optional<bool> english)
{
    chosen() = english;
}

// Picks the wording at the moment of the call, so a text already handed out keeps its language.
// Callers chain arg() on the result, so both wordings need the same placeholders.
QString Say(const char16_t *chinese, const char *english)
{
    return English() ? QString::fromUtf8(english) : QString::fromUtf16(chinese);
}

// Words a refusal in two stages: the review core's own reasons return from the first switch, while
// ReviewRefusal::Amount falls out of it to the reasons of the amount reader below.
QString Refusal(const review::ReviewError &error)
{
    using review::ReviewRefusal;
    // An entry of two rows contains a line break; a space in its place keeps the quoted text on
    // one line of the message.
    const QString text = QString::fromStdU16String(error.text()).replace(u'\n', u' ');
    switch (error.refusal()) {
    case ReviewRefusal::DigitsEmpty:
        return Say(u"數字不能空白。", "The digits cannot be blank.");
    case ReviewRefusal::NotADigit:
        return Say(u"「%1」不是數字：只能填 0 到 9。", "'%1' is not a number: only 0 to 9.")
            .arg(text);
    case ReviewRefusal::TooManyDigits:
        return Say(u"數字太多，最多 %1 位。", "Too many digits: at most %1.")
            .arg(quenzar::MostAmountDigits);
    case ReviewRefusal::TwoRows:
        return Say(u"位數只能寫一列。", "A place row is one line.");
    case ReviewRefusal::NotAPlace:
        return Say(u"「%1」不是位數：位名（十、百、千、萬、億、個位）後面最多一個單位，如 萬元。",
                   "'%1' is not a place: a place name (十 百 千 萬 億 個位) and at most one unit "
                   "after it, such as 萬元.")
            .arg(text);
    case ReviewRefusal::NotAUnit:
        return Say(u"「%1」不是單位：如 元、兩、錢。", "'%1' is not a unit, such as 元 兩 錢.")
            .arg(text);
    case ReviewRefusal::SuzhouEmpty:
        return Say(u"花碼不能空白。", "The Suzhou numerals cannot be blank.");
    case ReviewRefusal::NoSuchAmount:
        return Say(u"沒有第 %1 個金額。", "There is no amount %1.").arg(text);
    case ReviewRefusal::EmptyBox:
        return Say(u"方框是空的。", "The box is empty.");
    case ReviewRefusal::Amount:
        break;
    }
    // When the error carries no amount refusal, NotAnAmount stands in; in Chinese it gets the
    // default wording of the switch below.
    const auto refusal = error.amountRefusal().value_or(quenzar::Refusal::NotAnAmount);
    // The two-argument arg() fills both places in one pass, so a "%2" typed by the user inside the
    // quoted text is not taken for a placeholder. The Chinese sentence at the end does the same.
    if (English())
        return QStringLiteral("'%1' %2.")
            .arg(text, QString::fromStdString(quenzar::RefusalText(refusal, {error.detail()})));
    QString reason;
    switch (refusal) {
    case quenzar::Refusal::TooManyDigits:
        reason = QStringLiteral("位數太多，最多 %1 位").arg(quenzar::MostAmountDigits);
        break;
    case quenzar::Refusal::TooManyIntegerDigits:
        reason = QStringLiteral("整數位數太多，最高到千極");
        break;
    case quenzar::Refusal::DigitInPlaceRow:
        reason = QStringLiteral("位數列裡不能有花碼數字");
        break;
    case quenzar::Refusal::TooManyRows:
        reason = QStringLiteral("只能有數字和位數兩列");
        break;
    default:
        reason = QStringLiteral("不是以花碼數字開頭");
        break;
    }
    return QStringLiteral("「%1」%2。").arg(text, reason);
}

} // namespace PageWords

using PageWords::Say;

namespace {

QRect toRect(const Box &box)
{
    return {box.x, box.y, box.width, box.height};
}

Box toBox(const QRect &rect)
{
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

QString glyphsOf(const QString &digits)
{
    std::u16string glyphs;
    quenzar::AppendDigitGlyphs(glyphs, digits.toStdString(), u'〇', true);
    return QString::fromStdU16String(glyphs);
}

// One command of the review core, already done when pushed: undo and redo run the core's.
class ReviewStep : public QUndoCommand
{
public:
    ReviewStep(PageAmountsModel *model, const QString &text) : QUndoCommand(text), m_model(model) {}
    void redo() override
    {
        // QUndoStack::push() calls redo() itself, right after run() has carried the command out.
        // Skipping that first call keeps the core from redoing a step that was not undone; later
        // calls go through.
        if (!std::exchange(m_first, false))
            m_model->redoStep();
    }
    void undo() override { m_model->undoStep(); }

private:
    // Not owned: the model has to be alive whenever the stack undoes or redoes this step.
    PageAmountsModel *m_model;
    bool m_first = true;
};

QString commandText(review::CommandKind kind)
{
    switch (kind) {
    case review::CommandKind::Edit:
        return Say(u"修改金額", "Edit amount");
    case review::CommandKind::Confirm:
        return Say(u"確認金額", "Confirm amount");
    case review::CommandKind::Add:
        return Say(u"新增金額", "Add amount");
    case review::CommandKind::Delete:
        return Say(u"刪除金額", "Delete amount");
    case review::CommandKind::MoveBox:
        return Say(u"移動方框", "Move box");
    }
    return {};
}

// Doubt is worded for read and added amounts alone; a corrected or confirmed row shows its status
// whatever doubtful() says.
QString statusText(const PageRow &row)
{
    switch (row.status) {
    case PageRow::Status::Corrected:
        return Say(u"已更正", "corrected");
    case PageRow::Status::Confirmed:
        return Say(u"已確認", "confirmed");
    case PageRow::Status::Added:
        return row.doubtful() ? Say(u"新增，需核對", "added, to check") : Say(u"新增", "added");
    case PageRow::Status::Read:
        break;
    }
    return row.doubtful() ? Say(u"需核對", "to check") : Say(u"已讀取", "read");
}

QString confidenceText(const PageRow &row)
{
    return QString::number(row.confidence, 'f', 2);
}

// An amount without a value shows a question mark and no unit. Otherwise the unit follows after a
// blank: "120" with 元 gives "120 元".
QString valueText(const PageRow &row)
{
    if (row.value.isEmpty())
        return Say(u"？", "?");
    return row.unit.isEmpty() ? row.value : row.value + u' ' + row.unit;
}

// The one list of editable columns: flags() uses it to offer editing and setData() to choose the
// field, so a column added here becomes editable in both.
std::optional<review::Field> fieldOf(int column)
{
    switch (column) {
    case PageAmountsModel::DigitsColumn:
        return review::Field::Digits;
    case PageAmountsModel::PlaceColumn:
        return review::Field::PlaceRow;
    case PageAmountsModel::SuzhouColumn:
        return review::Field::Suzhou;
    }
    return std::nullopt;
}

} // namespace

QString PageRow::suzhouDigits() const
{
    return glyphsOf(digits);
}

// The two rows are joined by a line break, or the digits stand alone when there is no place row.
// This is also the text an editor of the Suzhou column starts from.
QString PageRow::suzhou() const
{
    const QString glyphs = suzhouDigits();
    return placeRow.isEmpty() ? glyphs : glyphs + u'\n' + placeRow;
}

// Makes a snapshot in Qt's types of one amount of the core. It does not follow later commands, so
// a row kept across an edit is out of date.
PageRow PageRow::Of(const review::ReviewedAmount &reviewed)
{
    const PageAmount &amount = reviewed.amount;
    PageRow row;
    row.digits = QString::fromStdString(amount.reading.digits);
    row.placeRow = QString::fromStdU16String(amount.placeRow);
    row.value = QString::fromStdString(amount.value);
    row.unit = QString::fromStdU16String(amount.unit);
    for (const auto &glyph : amount.reading.glyphs)
        row.glyphConfidences.append(glyph.confidence);
    // Without a value the confidence of the digits is shown in its place.
    row.confidence = amount.value.empty() ? amount.digitsConfidence : amount.confidence;
    row.box = toRect(amount.box);
    if (amount.placeBox)
        row.placeBox = toRect(*amount.placeBox);
    // An added amount stays Added when it is corrected, but becomes Confirmed once it is
    // confirmed.
    switch (reviewed.status) {
    case review::Status::Read:
        row.status = reviewed.added ? Status::Added : Status::Read;
        break;
    case review::Status::Confirmed:
        row.status = Status::Confirmed;
        break;
    case review::Status::Corrected:
        row.status = reviewed.added ? Status::Added : Status::Corrected;
        break;
    }
    row.isDoubtful = reviewed.Doubtful();
    // Doubt about the digit line counts until the amount has been reviewed. It selects the
    // tooltip's wording in data(), apart from the row's overall doubt.
    row.lineDoubtful = !reviewed.Reviewed() && amount.reading.doubtful();
    row.missingAt = amount.reading.missingAt;
    return row;
}

PageAmountsModel::PageAmountsModel(QObject *parent) : QAbstractTableModel(parent) {}

void PageAmountsModel::setReading(const quenzar::recognition::PageReading &reading)
{
    setReview(review::Review(reading));
}

// Replaces the whole review within a model reset, so views drop their indexes and read all rows
// again. The observer is set after the move, on the review now held, because the assignment
// replaces what m_review held before.
void PageAmountsModel::setReview(review::Review core)
{
    beginResetModel();
    m_review = std::move(core);
    m_review.SetObserver(
        [this](const review::Change &change, bool done) { observe(change, done); });
    endResetModel();
    // The steps on the stack belong to the review just replaced; left there, they would call undo
    // and redo on a core that did not run them.
    if (m_undo)
        m_undo->clear();
}

// Of the cells, the crops alone depend on the picture, so just their column is announced. The
// check for rows avoids an index of row -1 in an empty model.
void PageAmountsModel::setPicture(const QImage &picture)
{
    m_picture = picture;
    if (rowCount() > 0)
        emit dataChanged(index(0, CropColumn), index(rowCount() - 1, CropColumn));
}

// Turns the core's notices into model signals. Each change is reported twice, with done false
// before and true after, which matches the begin and end calls Qt requires around a change of the
// row count. A replacement keeps the count and is announced once, afterwards.
void PageAmountsModel::observe(const review::Change &change, bool done)
{
    const int at = int(change.index);
    switch (change.kind) {
    case review::Change::Kind::Replaced:
        if (done)
            emit dataChanged(index(at, 0), index(at, ColumnCount - 1));
        break;
    case review::Change::Kind::Inserted:
        if (done)
            endInsertRows();
        else
            beginInsertRows({}, at, at);
        break;
    case review::Change::Kind::Removed:
        if (done)
            endRemoveRows();
        else
            beginRemoveRows({}, at, at);
        break;
    }
}

QList<PageRow> PageAmountsModel::rows() const
{
    QList<PageRow> rows;
    for (const review::ReviewedAmount &amount : m_review.Amounts())
        rows.append(PageRow::Of(amount));
    return rows;
}

// The index goes to the core unchecked, so callers must keep it between 0 and rowCount() - 1.
PageRow PageAmountsModel::row(int index) const
{
    return PageRow::Of(m_review.At(std::size_t(index)));
}

// Runs one command and tells three outcomes apart: true when it changed something, false when
// there was nothing to change, and empty when the core refused it, after editRefused() has given
// the reason. An undo step is pushed for true alone, which keeps the stack in step with the core's
// own history.
template <typename Run> std::optional<bool> PageAmountsModel::run(Run &&command)
{
    try {
        if (!command())
            return false;
    } catch (const review::ReviewError &refused) {
        emit editRefused(PageWords::Refusal(refused));
        return std::nullopt;
    }
    // The stack's own undo and redo run the core's from now on.
    if (m_undo)
        m_undo->push(new ReviewStep(this, commandText(m_review.UndoKind())));
    return true;
}

// Called by ReviewStep. The rows are announced through observe() while the core works;
// commandRan() then names the row concerned, if the core gives one.
void PageAmountsModel::undoStep()
{
    if (const auto at = m_review.Undo())
        emit commandRan(int(*at));
}

void PageAmountsModel::redoStep()
{
    if (const auto at = m_review.Redo())
        emit commandRan(int(*at));
}

// Returns the row of the new amount, or -1 when the core refuses it. The lambda returns true
// because a refusal arrives as an exception, which run() catches.
int PageAmountsModel::addAmount(const PageAmount &amount)
{
    std::size_t at = 0;
    if (!run([&] {
             at = m_review.Add(amount);
             return true;
         }).value_or(false))
        return -1;
    emit commandRan(int(at));
    return int(at);
}

// Indexes outside the table are dropped, and if none is left no command runs, so no undo step
// appears for it. The rest are deleted as one command, and one undo brings them back.
void PageAmountsModel::removeRowsAt(QList<int> indexes)
{
    std::vector<std::size_t> rows;
    for (const int index : indexes)
        if (index >= 0 && index < rowCount())
            rows.push_back(std::size_t(index));
    if (rows.empty())
        return;
    const std::size_t first = *std::min_element(rows.begin(), rows.end());
    // Names the row that takes the place of the first deleted one, or else the last row. With five
    // rows, deleting 3 and 4 leaves three, and min(3, 2) gives 2. When all are deleted, max()
    // keeps the unsigned size from wrapping below zero and the result is 0.
    if (run([&] {
            m_review.Delete(rows);
            return true;
        }).value_or(false))
        emit commandRan(int(std::min(first, std::max<std::size_t>(m_review.Size(), 1) - 1)));
}

// False covers an index out of range, a refusal and a row with nothing to confirm; commandRan() is
// emitted just for a real change.
bool PageAmountsModel::confirmRow(int index)
{
    if (index < 0 || index >= rowCount())
        return false;
    const bool done = run([&] { return m_review.Confirm(std::size_t(index)); }).value_or(false);
    if (done)
        emit commandRan(index);
    return done;
}

// Both boxes move as one command, so one undo restores them together. An empty placeBox is passed
// on as empty.
bool PageAmountsModel::moveBox(int index, const QRect &box, const std::optional<QRect> &placeBox)
{
    if (index < 0 || index >= rowCount())
        return false;
    std::optional<Box> place;
    if (placeBox)
        place = toBox(*placeBox);
    const bool done = run([&] {
                          return m_review.MoveBox(std::size_t(index), toBox(box), place);
                      }).value_or(false);
    if (done)
        emit commandRan(index);
    return done;
}

// The table is flat: a valid parent is a cell, and cells have no children.
int PageAmountsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_review.Size());
}

int PageAmountsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QImage PageAmountsModel::crop(const PageRow &row) const
{
    if (m_picture.isNull())
        return {};
    // Takes in both rows of the amount with a margin of 2 pixels, clipped to the picture. A box of
    // 100 by 40 at the top left corner grows to 104 by 44 and is clipped to 102 by 42. A box
    // wholly outside the picture leaves an empty area and gives no image.
    const QRect area = (row.placeBox ? row.box.united(*row.placeBox) : row.box)
                           .adjusted(-2, -2, 2, 2)
                           .intersected(m_picture.rect());
    if (area.isEmpty())
        return {};
    return m_picture.copy(area).scaled(CropSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QVariant PageAmountsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    // The row is converted anew for each call and role, so the cells follow the core without a
    // cache to keep up to date.
    const PageRow row = this->row(index.row());
    switch (role) {
    case Qt::DecorationRole:
        if (index.column() == CropColumn)
            return QPixmap::fromImage(crop(row));
        return {};
    case Qt::SizeHintRole:
        if (index.column() == CropColumn && !m_picture.isNull())
            return CropSize + QSize(4, 4);
        return {};
    case Qt::DisplayRole:
    case Qt::EditRole:
    // Display, editing and accessibility share their texts. The crop column has text for
    // accessibility alone, where the Suzhou rows stand in for the picture.
    case Qt::AccessibleTextRole:
        switch (index.column()) {
        case CropColumn:
            return role == Qt::AccessibleTextRole ? row.suzhou() : QVariant();
        case ValueColumn:
            return valueText(row);
        case PlaceColumn:
            return row.placeRow;
        case SuzhouColumn:
            return row.suzhou();
        case DigitsColumn:
            return row.digits;
        case ConfidenceColumn:
            return confidenceText(row);
        case StatusColumn:
            return statusText(row);
        }
        return {};
    case Qt::ToolTipRole:
        // The reasons are tried in order: a missing value first, then doubt about the line as a
        // whole, and for what remains a digit of low confidence.
        if (!row.doubtful())
            return {};
        if (row.value.isEmpty())
            return Say(u"位數未讀出：金額需要核對", "No place row read: the amount needs a look");
        if (row.lineDoubtful)
            return LineDoubtWording(int(row.digits.size()), row.missingAt);
        return Say(u"有數字的信心低於 %1：需要核對", "A digit read with less than %1: to check")
            .arg(LowConfidence);
    case Qt::BackgroundRole:
        if (row.doubtful())
            return QBrush(QColor(255, 236, 179));
        return {};
    // The background of a doubtful row is a fixed pale yellow, so the text is fixed to black too;
    // a dark theme's light text would be hard to read on it.
    case Qt::ForegroundRole:
        if (row.doubtful())
            return QBrush(QColor(0, 0, 0));
        return {};
    case DoubtfulRole:
        return row.doubtful();
    case OrderRole:
        return index.row();
    }
    return {};
}

QVariant PageAmountsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return section + 1;
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole &&
        role != Qt::AccessibleDescriptionRole && role != Qt::ToolTipRole)
        return {};
    if (section < 0 || section >= ColumnCount)
        return {};
    struct Words
    {
        const char16_t *name;
        const char *english;
        const char16_t *description;
        const char *englishDescription;
    };
    // Indexed by section, so the entries must stand in the order of the column constants. Both
    // languages are stored and Say() picks one at each call, so the static table does not fix the
    // language.
    static const Words words[ColumnCount] = {
        {u"圖", "Picture", u"金額在圖片上的樣子：數字列和位數列",
         "The amount as written on the page"},
        {u"數字", "Digits", u"數字列的阿拉伯數字，直接打字即可修改",
         "The digit row in 0 to 9; type digits to replace them"},
        {u"位數／單位", "Place / unit", u"第一個數字下的位數列，如十萬元，可修改",
         "The place row under the first digit, such as 十萬元; Tab to edit"},
        {u"金額", "Value", u"依位數列算出的金額和單位，未知時為問號",
         "The value the place row gives, with its unit; ? when unknown"},
        {u"花碼", "Suzhou", u"兩列的花碼寫法，可修改", "The two rows in Suzhou numerals; editable"},
        {u"信心", "Confidence", u"金額讀取的信心，0 到 1；確認或更正後為 1",
         "How sure the reader is of the value, 0 to 1; 1 once confirmed or corrected"},
        {u"狀態", "Status", u"已讀取、需核對、已確認、已更正或新增",
         "Read, to check, confirmed, corrected or added"}};
    const Words &w = words[section];
    if (role == Qt::AccessibleDescriptionRole || role == Qt::ToolTipRole)
        return Say(w.description, w.englishDescription);
    return Say(w.name, w.english);
}

Qt::ItemFlags PageAmountsModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (fieldOf(index.column()))
        flags |= Qt::ItemIsEditable;
    return flags;
}

// Passes the typed text to the core, which checks it. The changed cells are announced by observe()
// during the edit, so no dataChanged() is needed here.
bool PageAmountsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= rowCount())
        return false;
    const auto field = fieldOf(index.column());
    if (!field)
        return false;
    const std::u16string text = value.toString().toStdU16String();
    const auto done = run([&] { return m_review.Edit(std::size_t(index.row()), *field, text); });
    if (done.value_or(false))
        emit commandRan(index.row());
    // False means refused. An edit that changes nothing still counts as accepted, though it emits
    // no commandRan() and leaves no undo step.
    return done.has_value();
}

PageAmountsOrder::PageAmountsOrder(QObject *parent) : QSortFilterProxyModel(parent)
{
    // With dynamic sorting a row moves when its data changes, such as when confirming it clears
    // its doubt. The proxy does not sort until sort() is called; which column it names makes no
    // difference to lessThan().
    setDynamicSortFilter(true);
    sort(0);
}

void PageAmountsOrder::setDoubtfulFirst(bool first)
{
    if (first == m_doubtfulFirst)
        return;
    m_doubtfulFirst = first;
    invalidate();
}

// Doubtful rows come first if asked for, and the source order decides within each group: with rows
// 1 and 3 of 0 to 3 doubtful, the order is 1, 3, 0, 2.
bool PageAmountsOrder::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    if (m_doubtfulFirst) {
        const bool leftDoubtful = left.data(PageAmountsModel::DoubtfulRole).toBool();
        const bool rightDoubtful = right.data(PageAmountsModel::DoubtfulRole).toBool();
        if (leftDoubtful != rightDoubtful)
            return leftDoubtful;
    }
    return left.row() < right.row();
}

// Writes one line per row with six fields parted by tabs. An unknown value stays an empty field
// here, not a question mark as in the table.
QString PageRowsText(const QList<PageRow> &rows)
{
    QString text;
    for (const PageRow &row : rows) {
        // Joined by a blank, since the line break of suzhou() would split the row's line in two.
        const QString suzhou =
            row.placeRow.isEmpty() ? row.suzhouDigits() : row.suzhouDigits() + u' ' + row.placeRow;
        text += QStringList{row.value,           row.unit,       suzhou, row.digits,
                            confidenceText(row), statusText(row)}
                    .join(u'\t');
        text += u'\n';
    }
    return text;
}
