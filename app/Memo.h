// SPDX-License-Identifier: MIT
#pragma once

#include <QPlainTextEdit>
#include <QTextCursor>

#include <functional>
#include <memory>
#include <vector>

class QMenu;

/**
 * @brief The preview memo: a plain text editor whose selection is handed to the clipboard, and
 * on X11 to the primary selection, as plain text alone, and whose edits of its whole text take
 * no longer for a million lines than for one.
 *
 * The editor's own clipboard data copies the selection into a document fragment and, when asked,
 * into HTML and OpenDocument as well; on X11 it does so at every change of the selection, which
 * makes selecting all of a memo of a million lines take seconds. The memo holds nothing but
 * plain text, so its text is all there is to hand over; and when Ctrl+A selects all of it, the
 * primary selection makes the text only when another program asks for it.
 *
 * An edit that replaces the whole text (Delete, Backspace, Cut, typing or pasting while all of it
 * is selected) does not remove the lines one by one, nor does its undo put them back one by one:
 * the memo keeps the old document as it was and goes on in a fresh one. Undo steps back through
 * the edits of the document in use and then to the document kept before it, as it was left;
 * redo steps forward the same way. A new edit after an undo drops what could be redone, as in
 * any editor. clearForLines() drops every kept document.
 */
class Memo : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit Memo(QWidget *parent = nullptr);
    ~Memo() override;

    /// Forgets the documents kept for undo; the one in use stays as it is.
    void dropKeptDocuments();

    /// Empties the memo for new lines: its text, its undo history and the documents kept for it.
    void clearForLines();

    /// Undoes the last edit, whole-text edits included.
    void undoEdit();
    /// Redoes the last undone edit, whole-text edits included.
    void redoEdit();
    bool canUndoEdit() const;
    bool canRedoEdit() const;

    /// Removes the whole text as one edit that undoEdit() gives back at once. Copies it to the
    /// clipboard first when @p cut.
    void removeWholeText(bool cut = false);

    /**
     * @brief Hands the memo's documents over to the end of the process: they are never freed,
     * since the system takes the process's memory back at once, where freeing a memo of millions
     * of lines line by line takes seconds. The memo is left empty. For the program's last moments
     * only.
     */
    void leaveTextToTheSystem();

protected:
    /// The selected text, each line break as "\n", and nothing else.
    QMimeData *createMimeDataFromSelection() const override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    struct Kept
    {
        QTextDocument *document;
        QTextCursor cursor;
        int scroll;
    };

    bool wholeTextSelected() const;
    void layOutOnce(QTextDocument *document);
    void startFreshDocument();
    void switchTo(std::size_t index);
    void dropAbove(std::size_t index);
    void watchCurrent();

    /// The documents of whole-text edits, oldest first; the one in use is at m_at. Empty until
    /// the first such edit.
    std::vector<Kept> m_documents;
    std::size_t m_at = 0;
    QMetaObject::Connection m_newEdit;
    /// A hidden editor that lays the memo's documents out at the memo's width, so that the memo
    /// can take a document back without laying every line of it out anew (which also gives
    /// every line a layout of its own, a few hundred bytes each).
    std::unique_ptr<QPlainTextEdit> m_layoutKeeper;
    QTextDocument *m_keeperDocument = nullptr;
};
