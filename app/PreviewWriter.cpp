// SPDX-License-Identifier: MIT
#include "PreviewWriter.h"

#include "Memo.h"
#include "PendingEvents.h"
#include "PreviewLine.h"

#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;

// What laying one line into the memo is taken to cost before the first batch has been timed.
constexpr double FirstFlushNsPerLine = 4000;

// A bound on the buffer, should the points ever be too far apart to hand a batch over in time.
constexpr std::size_t MaxLinesPerBatch = std::size_t(1) << 16;

// The display's rate when the screen does not tell it.
constexpr double DefaultRefreshRate = 60;

std::chrono::nanoseconds frameOf(const QWidget *widget)
{
    const QScreen *screen = widget->screen();
    const double rate =
        screen && screen->refreshRate() > 1 ? screen->refreshRate() : DefaultRefreshRate;
    return std::chrono::nanoseconds(std::int64_t(1e9 / rate));
}

} // namespace

int MemoLineCount(const QPlainTextEdit *memo)
{
    const QTextDocument *document = memo->document();
    const int blocks = document->blockCount();
    return document->lastBlock().length() <= 1 ? blocks - 1 : blocks;
}

void AppendMemoLines(QPlainTextEdit *memo, const QString &lines)
{
    QScrollBar *scroll = memo->verticalScrollBar();
    const bool atEnd = scroll->value() == scroll->maximum();
    // Appended lines are not undone one by one: the undo history stops here, that of whole-text
    // edits too.
    if (auto *kept = qobject_cast<Memo *>(memo))
        kept->dropKeptDocuments();
    QTextDocument *document = memo->document();
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    // An empty last line is where the next line goes; any other last line is kept.
    if (cursor.block().length() > 1)
        cursor.insertBlock();
    // Each line keeps its line break, so the memo ends in an empty line that the next batch
    // fills: the lines already laid out are never split again, which would make the layout
    // measure every line once more whenever the widest one is touched.
    cursor.insertText(lines);
    document->setUndoRedoEnabled(true);
    if (atEnd)
        scroll->setValue(scroll->maximum());
}

PreviewWriter::PreviewWriter(QPlainTextEdit *memo, std::function<void()> afterRound)
    : m_memo(memo), m_interval(PendingEvents::Slice().count() <= 0
                                   ? std::chrono::nanoseconds(0)
                                   : std::max(PendingEvents::Slice(), frameOf(memo))),
      m_flushNsPerLine(FirstFlushNsPerLine), m_afterRound(std::move(afterRound))
{
}

PreviewWriter::~PreviewWriter() = default;

void PreviewWriter::addLine(std::int32_t n)
{
    // Batches are mostly handed over at a point inside a line, so what the memo holds already
    // goes here, between lines, where the encoder is not running and the buffer may move.
    if (m_flushed != 0) {
        m_buffer.erase(0, m_flushed);
        m_complete -= m_flushed;
        m_flushed = 0;
    }
    quenzar::AppendPreviewLine(m_buffer, n, quenzar::EventPump::of(*this));
    m_buffer.push_back(u'\n');
    m_complete = m_buffer.size();
    if (++m_completeLines >= MaxLinesPerBatch)
        flush();
}

void PreviewWriter::flush()
{
    if (m_complete == m_flushed)
        return;
    const auto begin = Clock::now();
    AppendMemoLines(
        m_memo, QString::fromUtf16(m_buffer.data() + m_flushed, qsizetype(m_complete - m_flushed)));
    m_flushNsPerLine = double((Clock::now() - begin).count()) / double(m_completeLines);
    m_flushed = m_complete;
    m_completeLines = 0;
}

void PreviewWriter::process()
{
    const auto layingIn =
        std::chrono::nanoseconds(std::int64_t(m_flushNsPerLine * m_completeLines));
    if (!PendingEvents::Due(m_interval, layingIn))
        return;
    flush();
    PendingEvents::ProcessNow();
    if (m_afterRound)
        m_afterRound();
}

MemoLineReader::MemoLineReader(const QPlainTextEdit *memo)
    : m_memo(memo), m_watch(QObject::connect(memo->document(), &QTextDocument::contentsChanged,
                                             [this] { m_changed = true; }))
{
}

MemoLineReader::~MemoLineReader()
{
    QObject::disconnect(m_watch);
}

std::size_t MemoLineReader::textLength()
{
    if (m_changed)
        takeSnapshot();
    return std::size_t(m_text.size());
}

void MemoLineReader::takeSnapshot()
{
    m_text = m_memo->document()->toRawText();
    m_changed = false;
    m_index = 0;
    m_position = 0;
}

QStringView MemoLineReader::line(int index)
{
    constexpr QChar separator = QChar::ParagraphSeparator;
    if (m_changed || index < m_index)
        takeSnapshot();
    // m_position is where line m_index starts; past the text's end there are no more lines.
    for (;; ++m_index) {
        if (m_position > m_text.size())
            return {};
        qsizetype end = m_text.indexOf(separator, m_position);
        if (end < 0)
            end = m_text.size();
        if (m_index == index) {
            const QStringView line = QStringView(m_text).mid(m_position, end - m_position);
            m_position = end + 1;
            ++m_index;
            return line;
        }
        m_position = end + 1;
    }
}
