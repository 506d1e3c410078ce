// SPDX-License-Identifier: MIT
#include "PageAmountsModel.h"

#include "line/LineConfidence.h"
#include "PictureMessages.h"

#include "SuzhouDecoder.h"
#include "SuzhouEncoder.h"
#include "WrittenAmount.h"

#include <QBrush>
#include <QColor>
#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>
#include <stdexcept>

using quenzar::recognition::LowConfidence;
using quenzar::recognition::PageAmount;

namespace {

QRect toRect(const quenzar::recognition::Box &box)
{
    return {box.x, box.y, box.width, box.height};
}

[[noreturn]] void refuse(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

// The reason of a written amount the rule refuses, in the window's words where it has them.
QString amountRefusal(const QString &text, const quenzar::AmountError &error)
{
    using quenzar::Refusal;
    QString reason;
    switch (error.refusal()) {
    case Refusal::TooManyDigits:
        reason = QStringLiteral("位數太多，最多 %1 位").arg(quenzar::MostAmountDigits);
        break;
    case Refusal::TooManyIntegerDigits:
        reason = QStringLiteral("整數位數太多，最高到千極");
        break;
    case Refusal::DigitInPlaceRow:
        reason = QStringLiteral("位數列裡不能有花碼數字");
        break;
    case Refusal::TooManyRows:
        reason = QStringLiteral("只能有數字和位數兩列");
        break;
    case Refusal::NoDigit:
    case Refusal::PlaceRowFirst:
    case Refusal::StrayCharacter:
    case Refusal::AlreadyANumber:
        reason = QStringLiteral("不是以花碼數字開頭");
        break;
    default:
        return QString::fromStdString(error.message());
    }
    return QStringLiteral("「%1」%2。").arg(text, reason);
}

quenzar::ReadResult readAmount(const QString &record)
{
    try {
        return quenzar::ReadAmount(record.toStdU16String());
    } catch (const quenzar::AmountError &error) {
        refuse(amountRefusal(QString(record).replace(u'\n', u' '), error));
    }
}

QString glyphsOf(const QString &digits)
{
    std::u16string glyphs;
    quenzar::AppendDigitGlyphs(glyphs, digits.toStdString(), u'〇', true);
    return QString::fromStdU16String(glyphs);
}

// Typed digits, full-width ones too, as ASCII; refused when anything else is there.
QString typedDigits(const QString &text)
{
    const QString trimmed = text.trimmed();
    QString digits;
    for (const QChar c : trimmed) {
        if (c >= u'0' && c <= u'9')
            digits += c;
        else if (c >= u'０' && c <= u'９')
            digits += QChar(u'0' + (c.unicode() - u'０'));
        else
            refuse(QStringLiteral("「%1」不是數字：只能填 0 到 9。").arg(trimmed));
    }
    if (digits.isEmpty())
        refuse(QStringLiteral("數字不能空白。"));
    if (std::size_t(digits.size()) > quenzar::MostAmountDigits)
        refuse(QStringLiteral("數字太多，最多 %1 位。").arg(quenzar::MostAmountDigits));
    return digits;
}

// One edit of one row, undone by putting the old row back.
class EditRow : public QUndoCommand
{
public:
    EditRow(PageAmountsModel *model, int index, PageRow before, PageRow after)
        : QUndoCommand(QStringLiteral("修改金額")), m_model(model), m_index(index),
          m_before(std::move(before)), m_after(std::move(after))
    {
    }
    void redo() override { m_model->putRow(m_index, m_after); }
    void undo() override { m_model->putRow(m_index, m_before); }

private:
    PageAmountsModel *m_model;
    int m_index;
    PageRow m_before;
    PageRow m_after;
};

class AddRow : public QUndoCommand
{
public:
    AddRow(PageAmountsModel *model, int index, PageRow row)
        : QUndoCommand(QStringLiteral("新增金額")), m_model(model), m_index(index),
          m_row(std::move(row))
    {
    }
    void redo() override { m_model->insertRowNow(m_index, m_row); }
    void undo() override { m_model->takeRowNow(m_index); }

private:
    PageAmountsModel *m_model;
    int m_index;
    PageRow m_row;
};

// Removes rows given in ascending order; undone by putting them back where they stood.
class RemoveRows : public QUndoCommand
{
public:
    RemoveRows(PageAmountsModel *model, QList<int> indexes)
        : QUndoCommand(QStringLiteral("刪除金額")), m_model(model), m_indexes(std::move(indexes))
    {
        for (const int index : m_indexes)
            m_rows.append(model->row(index));
    }
    void redo() override
    {
        for (qsizetype i = m_indexes.size() - 1; i >= 0; --i)
            m_model->takeRowNow(m_indexes[i]);
    }
    void undo() override
    {
        for (qsizetype i = 0; i < m_indexes.size(); ++i)
            m_model->insertRowNow(m_indexes[i], m_rows[i]);
    }

private:
    PageAmountsModel *m_model;
    QList<int> m_indexes;
    QList<PageRow> m_rows;
};

QString statusText(const PageRow &row)
{
    switch (row.status) {
    case PageRow::Status::Corrected:
        return QStringLiteral("已更正");
    case PageRow::Status::Added:
        return QStringLiteral("新增");
    case PageRow::Status::Read:
        break;
    }
    return row.doubtful() ? QStringLiteral("需核對") : QStringLiteral("已讀取");
}

QString confidenceText(const PageRow &row)
{
    return row.confidence < 0 ? QStringLiteral("—") : QString::number(row.confidence, 'f', 2);
}

QString valueText(const PageRow &row)
{
    if (row.value.isEmpty())
        return QStringLiteral("？");
    return row.unit.isEmpty() ? row.value : row.value + u' ' + row.unit;
}

} // namespace

bool PageRow::doubtful() const
{
    if (value.isEmpty() || (status == Status::Read && readDoubtful))
        return true;
    return std::any_of(glyphConfidences.begin(), glyphConfidences.end(),
                       [](float confidence) { return confidence < LowConfidence; });
}

bool PageRow::lineDoubtful() const
{
    return status == Status::Read && lineConfidence < quenzar::recognition::line::DoubtfulBelow();
}

QString PageRow::suzhouDigits() const
{
    return glyphsOf(digits);
}

QString PageRow::suzhou() const
{
    const QString glyphs = suzhouDigits();
    return placeRow.isEmpty() ? glyphs : glyphs + u'\n' + placeRow;
}

PageRow PageRow::FromAmount(const PageAmount &amount)
{
    PageRow row;
    row.digits = QString::fromStdString(amount.reading.digits);
    row.placeRow = QString::fromStdU16String(amount.placeRow);
    row.value = QString::fromStdString(amount.value);
    row.unit = QString::fromStdU16String(amount.unit);
    for (const auto &glyph : amount.reading.glyphs)
        row.glyphConfidences.append(glyph.confidence);
    row.confidence = amount.confidence;
    row.readDoubtful = amount.doubtful();
    row.lineConfidence = amount.reading.lineConfidence;
    row.missingAt = amount.reading.missingAt;
    row.box = toRect(amount.box);
    if (amount.placeBox)
        row.placeBox = toRect(*amount.placeBox);
    return row;
}

PageAmountsModel::PageAmountsModel(QObject *parent) : QAbstractTableModel(parent) {}

void PageAmountsModel::setReading(const quenzar::recognition::PageReading &reading)
{
    beginResetModel();
    m_rows.clear();
    for (const PageAmount &amount : reading.amounts)
        m_rows.append(PageRow::FromAmount(amount));
    endResetModel();
}

void PageAmountsModel::Recompute(PageRow &row)
{
    row.value.clear();
    row.unit.clear();
    // With no place row the digits' place is unknown: the value is left to the user.
    if (row.digits.isEmpty() || row.placeRow.isEmpty())
        return;
    const quenzar::ReadResult result = readAmount(row.suzhouDigits() + u'\n' + row.placeRow);
    row.value = QString::fromStdString(result.value);
    row.unit = QString::fromStdU16String(result.unit);
}

PageRow PageAmountsModel::Edited(const PageRow &row, int column, const QString &text)
{
    PageRow edited = row;
    switch (column) {
    case DigitsColumn:
        edited.digits = typedDigits(text);
        break;
    case PlaceColumn: {
        edited.placeRow = text.trimmed();
        if (edited.placeRow.contains(u'\n'))
            refuse(QStringLiteral("位數只能寫一列。"));
        if (std::any_of(edited.placeRow.begin(), edited.placeRow.end(),
                        [](QChar c) { return quenzar::DecodeGlyph(c.unicode()) != 0; }))
            refuse(QStringLiteral("「%1」位數列裡不能有花碼數字。").arg(edited.placeRow));
        break;
    }
    case SuzhouColumn: {
        const QString record = text.trimmed();
        if (record.isEmpty())
            refuse(QStringLiteral("花碼不能空白。"));
        readAmount(record);
        // The digit row runs to the first character that is no digit glyph; the rest, on the
        // same line or the next, is the place row.
        qsizetype end = 0;
        QString digits;
        while (end < record.size()) {
            const char digit = quenzar::DecodeGlyph(record[end].unicode());
            if (digit == 0)
                break;
            digits += QLatin1Char(digit);
            ++end;
        }
        if (digits.isEmpty())
            refuse(QStringLiteral("「%1」的數字列只能用花碼數字〇、〡到〩寫。").arg(record));
        edited.digits = digits;
        edited.placeRow = record.mid(end).trimmed();
        break;
    }
    default:
        refuse(QStringLiteral("這一欄不能修改。"));
    }
    if (edited.digits != row.digits)
        edited.glyphConfidences.clear();
    Recompute(edited);
    if (edited.status == PageRow::Status::Read)
        edited.status = PageRow::Status::Corrected;
    return edited;
}

void PageAmountsModel::putRow(int index, const PageRow &row)
{
    m_rows[index] = row;
    emit dataChanged(this->index(index, 0), this->index(index, ColumnCount - 1));
}

void PageAmountsModel::insertRowNow(int index, const PageRow &row)
{
    beginInsertRows({}, index, index);
    m_rows.insert(index, row);
    endInsertRows();
}

void PageAmountsModel::takeRowNow(int index)
{
    beginRemoveRows({}, index, index);
    m_rows.removeAt(index);
    endRemoveRows();
}

void PageAmountsModel::addRow(int index, const PageRow &row)
{
    index = std::clamp(index, 0, int(m_rows.size()));
    if (m_undo)
        m_undo->push(new AddRow(this, index, row));
    else
        insertRowNow(index, row);
}

void PageAmountsModel::removeRowsAt(QList<int> indexes)
{
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    indexes.removeIf([this](int index) { return index < 0 || index >= m_rows.size(); });
    if (indexes.isEmpty())
        return;
    auto command = std::make_unique<RemoveRows>(this, indexes);
    if (m_undo) {
        m_undo->push(command.release());
    } else {
        command->redo();
    }
}

int PageAmountsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int PageAmountsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PageAmountsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const PageRow &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::AccessibleTextRole:
        switch (index.column()) {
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
        if (row.value.isEmpty())
            return QStringLiteral("位數未讀出：金額需要核對");
        if (row.lineDoubtful())
            return LineDoubtWording(int(row.digits.size()), row.missingAt);
        if (row.doubtful())
            return QStringLiteral("有數字的信心低於 %1：需要核對").arg(LowConfidence);
        return {};
    case Qt::BackgroundRole:
        if (row.doubtful())
            return QBrush(QColor(255, 236, 179));
        return {};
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
    static const char16_t *const names[ColumnCount] = {u"金額", u"位數／單位", u"花碼",
                                                       u"數字", u"信心",       u"狀態"};
    static const char16_t *const descriptions[ColumnCount] = {
        u"依位數列算出的金額和單位，未知時為問號",
        u"第一個數字下的位數列，如十萬元，可修改",
        u"兩列的花碼寫法，可修改",
        u"數字列的阿拉伯數字，可修改",
        u"讀取的信心，0 到 1",
        u"已讀取、需核對、已更正或新增"};
    if (section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::AccessibleDescriptionRole || role == Qt::ToolTipRole)
        return QString::fromUtf16(descriptions[section]);
    return QString::fromUtf16(names[section]);
}

Qt::ItemFlags PageAmountsModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.column() == PlaceColumn || index.column() == SuzhouColumn ||
        index.column() == DigitsColumn)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool PageAmountsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= m_rows.size())
        return false;
    const PageRow &before = m_rows.at(index.row());
    PageRow after;
    try {
        after = Edited(before, index.column(), value.toString());
    } catch (const std::exception &refused) {
        emit editRefused(QString::fromUtf8(refused.what()));
        return false;
    }
    if (after.digits == before.digits && after.placeRow == before.placeRow)
        return true;
    if (m_undo)
        m_undo->push(new EditRow(this, index.row(), before, after));
    else
        putRow(index.row(), after);
    return true;
}

PageAmountsOrder::PageAmountsOrder(QObject *parent) : QSortFilterProxyModel(parent)
{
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

QString PageRowsText(const QList<PageRow> &rows)
{
    QString text;
    for (const PageRow &row : rows) {
        const QString suzhou =
            row.placeRow.isEmpty() ? row.suzhouDigits() : row.suzhouDigits() + u' ' + row.placeRow;
        text += QStringList{row.value,           row.unit,       suzhou, row.digits,
                            confidenceText(row), statusText(row)}
                    .join(u'\t');
        text += u'\n';
    }
    return text;
}
