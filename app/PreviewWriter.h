// SPDX-License-Identifier: MIT
#pragma once

#include "EventPump.h"
#include "Messages.h"

#include <QMetaObject>
#include <QString>
#include <QStringView>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class QPlainTextEdit;

/// The number of lines a memo may hold from one preview (stated in the README).
using quenzar::PreviewCapacity;

/**
 * @brief Appends preview lines to a memo in batches, in order.
 *
 * Lines are collected in one buffer and handed to the memo a batch at a time, which is what
 * makes a million lines affordable. Events are processed at most once a frame of the memo's
 * screen (or once a slice, when that is longer), so the memo repaints at most at the display's
 * rate, and each round of processing hands the memo one batch: the lines made since the last
 * round, laid in with one scroll to the end. The batch grows with the time it takes to lay in,
 * so that making and laying in a batch together fill the round. Before any pending window event
 * is processed, every line made so far is in the memo, so a command that runs nested inside the
 * preview finds the memo exactly as if each line had been appended on its own.
 *
 * After each round the writer calls its check, which may throw to stop the preview there: the
 * lines made since the round then never reach the memo.
 */
class PreviewWriter
{
public:
    /// @p afterRound runs after every round of event processing; an exception it throws leaves
    /// addLine(), and whatever was made since the round is dropped.
    explicit PreviewWriter(QPlainTextEdit *memo, std::function<void()> afterRound = {});
    ~PreviewWriter();
    PreviewWriter(const PreviewWriter &) = delete;
    PreviewWriter &operator=(const PreviewWriter &) = delete;

    /// Makes the preview line of @p n, processing pending events at the encoder's points.
    void addLine(std::int32_t n);
    /// Hands every complete line to the memo.
    void flush();

    /// The event-processing point: when a round is due, flushes, then processes pending events.
    void process();

    /// The time between two rounds of processing: one frame of the memo's screen, or the slice
    /// when that is longer; 0 (every point) when the slice is 0.
    std::chrono::nanoseconds interval() const { return m_interval; }

private:
    QPlainTextEdit *m_memo;
    std::u16string m_buffer;   ///< lines, each followed by '\n'; the last one may be unfinished
    std::size_t m_flushed = 0; ///< what of m_buffer the memo holds already
    std::size_t m_complete = 0;
    std::size_t m_completeLines = 0; ///< complete lines not yet in the memo
    std::chrono::nanoseconds m_interval;
    double m_flushNsPerLine;
    std::function<void()> m_afterRound; ///< what laying a line into the memo took in the last batch
};

/// The number of lines of @p memo: an empty last line does not count, so an empty memo has 0.
int MemoLineCount(const QPlainTextEdit *memo);

/**
 * @brief Reads the lines of a memo in order, fast.
 *
 * It works on one snapshot of the memo's text and takes a new one only when the memo has
 * changed since (a nested command or the user may change it while events are processed), so
 * each line reads as the memo holds it at the moment it is read.
 */
class MemoLineReader
{
public:
    explicit MemoLineReader(const QPlainTextEdit *memo);
    ~MemoLineReader();
    MemoLineReader(const MemoLineReader &) = delete;
    MemoLineReader &operator=(const MemoLineReader &) = delete;

    /// Line @p index; the empty text past the memo's end. Valid until the next call.
    QStringView line(int index);
    /// The length of the memo's text, in code units.
    std::size_t textLength();

private:
    void takeSnapshot();

    const QPlainTextEdit *m_memo;
    QMetaObject::Connection m_watch;
    bool m_changed = true;
    QString m_text;  ///< the snapshot, lines separated by U+2029
    int m_index = 0; ///< the line that starts at m_position
    qsizetype m_position = 0;
};

/// Appends @p lines, each followed by '\n', to @p memo as new last lines, keeping the view at
/// the end when it was there. The memo then ends in an empty line, which no line count counts.
void AppendMemoLines(QPlainTextEdit *memo, const QString &lines);
