// SPDX-License-Identifier: MIT
#pragma once

#include <QPlainTextEdit>

/**
 * @brief The preview memo: a plain text editor whose selection is handed to the clipboard, and
 * on X11 to the primary selection, as plain text alone.
 *
 * The editor's own clipboard data copies the selection into a document fragment and, when asked,
 * into HTML and OpenDocument as well; on X11 it does so at every change of the selection, which
 * makes selecting all of a memo of a million lines take seconds. The memo holds nothing but
 * plain text, so its text is all there is to hand over.
 */
class Memo : public QPlainTextEdit
{
    Q_OBJECT

public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    /// The selected text, each line break as "\n", and nothing else.
    QMimeData *createMimeDataFromSelection() const override;
};
