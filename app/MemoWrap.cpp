// SPDX-License-Identifier: MIT
#include "MemoWrap.h"

#include <QPlainTextEdit>
#include <QTextBlock>

namespace {

// True when a block from @p first to @p last, both included, is longer than @p limit.
bool holdsLongLine(const QTextBlock &first, const QTextBlock &last, int limit)
{
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        if (block.length() - 1 > limit)
            return true;
        if (block == last)
            break;
    }
    return false;
}

// Wrapping anywhere lays out a long line in time proportional to its length.
constexpr QTextOption::WrapMode LongLineWrap = QTextOption::WrapAnywhere;

} // namespace

MemoWrap::MemoWrap(QPlainTextEdit *memo, QTextDocument *document)
    : QPlainTextDocumentLayout(document), m_memo(memo)
{
}

QTextDocument *MemoWrap::NewDocument(QPlainTextEdit *memo)
{
    QTextDocument *old = memo->document();
    auto *document = new QTextDocument(memo);
    document->setDefaultFont(old->defaultFont());
    document->setDocumentMargin(old->documentMargin());
    document->setDefaultTextOption(old->defaultTextOption());
    document->setDocumentLayout(new MemoWrap(memo, document));
    return document;
}

void MemoWrap::Install(QPlainTextEdit *memo)
{
    memo->setDocument(NewDocument(memo));
    memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void MemoWrap::setWrapMode(QTextOption::WrapMode mode)
{
    // Through the memo, which keeps its own copy of the mode and puts it back on the document.
    if (m_memo->wordWrapMode() == mode)
        return;
    m_switching = true;
    m_memo->setWordWrapMode(mode);
    m_switching = false;
}

QRectF MemoWrap::blockBoundingRect(const QTextBlock &block) const
{
    // Every line is laid out through here, so a long one switches the wrapping before it is.
    if (!m_switching && block.length() - 1 > LongLine)
        const_cast<MemoWrap *>(this)->setWrapMode(LongLineWrap);
    return QPlainTextDocumentLayout::blockBoundingRect(block);
}

void MemoWrap::documentChanged(int from, int removed, int added)
{
    if (!m_switching && removed > 0 && m_memo->wordWrapMode() == LongLineWrap &&
        !holdsLongLine(document()->begin(), document()->lastBlock(), LongLine))
        setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QPlainTextDocumentLayout::documentChanged(from, removed, added);
}
