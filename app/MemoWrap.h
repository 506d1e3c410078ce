// SPDX-License-Identifier: MIT
#pragma once

#include <QPlainTextDocumentLayout>

class QPlainTextEdit;

/**
 * @brief The layout of a memo whose lines wrap at word boundaries, and anywhere within a word
 * longer than the memo is wide.
 *
 * Laying out a line at word boundaries first looks for a boundary up to the end of a run
 * without one, so a line of many thousand characters without a blank takes time that grows with
 * the square of its length (a pasted million-character line would take minutes). While the memo
 * holds a line longer than LongLine, it therefore wraps anywhere, which takes time in proportion;
 * once no such line is left, it wraps at word boundaries again. The wrapping is decided when
 * a line is about to be laid out.
 */
class MemoWrap : public QPlainTextDocumentLayout
{
    Q_OBJECT

public:
    /// The longest line, in code units, that is wrapped at word boundaries.
    static constexpr int LongLine = 10'000;

    /// Gives @p memo a fresh empty document laid out by a MemoWrap, keeping its settings.
    static void Install(QPlainTextEdit *memo);
    /// A fresh empty document for @p memo, owned by it and laid out by a MemoWrap, with the
    /// settings of the memo's document; the memo takes it with setDocument().
    static QTextDocument *NewDocument(QPlainTextEdit *memo);

    QRectF blockBoundingRect(const QTextBlock &block) const override;

protected:
    void documentChanged(int from, int removed, int added) override;

private:
    MemoWrap(QPlainTextEdit *memo, QTextDocument *document);
    void setWrapMode(QTextOption::WrapMode mode);

    QPlainTextEdit *m_memo;
    bool m_switching = false;
};
