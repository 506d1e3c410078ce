// SPDX-License-Identifier: MIT
#include "Memo.h"

#include "MemoWrap.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>

#include <functional>

namespace {

QString plainText(const QTextDocument &document)
{
    QString text = document.toRawText();
    for (QChar &unit : text) {
        if (unit == QChar::ParagraphSeparator || unit == QChar::LineSeparator)
            unit = u'\n';
    }
    return text;
}

// The primary selection of a memo whose whole text is selected: the text is made only when
// another program asks for it, so that selecting all of a long memo takes no time.
class WholeTextSelection : public QMimeData
{
public:
    explicit WholeTextSelection(QTextDocument *document) : m_document(document) {}

    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString &mimeType) const override
    {
        return mimeType == QLatin1String("text/plain");
    }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType) const override
    {
        if (mimeType != QLatin1String("text/plain") || !m_document)
            return {};
        return plainText(*m_document);
    }

private:
    QPointer<QTextDocument> m_document;
};

} // namespace

Memo::Memo(QWidget *parent) : QPlainTextEdit(parent) {}

Memo::~Memo()
{
    QObject::disconnect(m_newEdit);
}

QMimeData *Memo::createMimeDataFromSelection() const
{
    QString text = textCursor().selectedText();
    for (QChar &unit : text) {
        if (unit == QChar::ParagraphSeparator || unit == QChar::LineSeparator)
            unit = u'\n';
    }
    auto *data = new QMimeData;
    data->setText(text);
    return data;
}

bool Memo::wholeTextSelected() const
{
    const QTextCursor cursor = textCursor();
    return cursor.hasSelection() && cursor.selectionStart() == 0 &&
           cursor.selectionEnd() == document()->characterCount() - 1;
}

bool Memo::canUndoEdit() const
{
    return document()->isUndoAvailable() || (!m_documents.empty() && m_at > 0);
}

bool Memo::canRedoEdit() const
{
    return document()->isRedoAvailable() || m_at + 1 < m_documents.size();
}

void Memo::undoEdit()
{
    if (isReadOnly())
        return;
    if (document()->isUndoAvailable())
        undo();
    else if (!m_documents.empty() && m_at > 0)
        switchTo(m_at - 1);
}

void Memo::redoEdit()
{
    if (isReadOnly())
        return;
    if (document()->isRedoAvailable())
        redo();
    else if (m_at + 1 < m_documents.size())
        switchTo(m_at + 1);
}

void Memo::removeWholeText(bool cut)
{
    if (isReadOnly())
        return;
    if (cut)
        copy();
    startFreshDocument();
}

void Memo::startFreshDocument()
{
    if (m_documents.empty())
        m_documents.push_back({document(), {}, 0});
    dropAbove(m_at);
    Kept &old = m_documents[m_at];
    old.cursor = textCursor();
    old.scroll = verticalScrollBar()->value();
    // Like any new edit, this one ends what could have been redone in the old document.
    old.document->clearUndoRedoStacks(QTextDocument::RedoStack);
    QObject::disconnect(m_newEdit);
    QTextDocument *fresh = MemoWrap::NewDocument(this);
    layOutOnce(fresh);
    setDocument(fresh);
    fresh->setModified(true);
    m_documents.push_back({fresh, {}, 0});
    m_at = m_documents.size() - 1;
    watchCurrent();
}

void Memo::switchTo(std::size_t index)
{
    Kept &current = m_documents[m_at];
    current.cursor = textCursor();
    current.scroll = verticalScrollBar()->value();
    QObject::disconnect(m_newEdit);
    const Kept &next = m_documents[index];
    setDocument(next.document);
    m_at = index;
    if (!next.cursor.isNull())
        setTextCursor(next.cursor);
    verticalScrollBar()->setValue(next.scroll);
    watchCurrent();
}

void Memo::watchCurrent()
{
    // An edit of the document in use drops the documents that only a redo could have reached.
    m_newEdit =
        connect(document(), &QTextDocument::undoCommandAdded, this, [this] { dropAbove(m_at); });
}

void Memo::dropAbove(std::size_t index)
{
    while (m_documents.size() > index + 1) {
        delete m_documents.back().document;
        m_documents.pop_back();
    }
}

void Memo::dropKeptDocuments()
{
    QObject::disconnect(m_newEdit);
    QTextDocument *current = document();
    for (const Kept &kept : m_documents)
        if (kept.document != current)
            delete kept.document;
    m_documents.clear();
    m_at = 0;
}

void Memo::clearForLines()
{
    dropKeptDocuments();
    clear();
    layOutOnce(document());
}

void Memo::layOutOnce(QTextDocument *document)
{
    // The editor that a document's layout counts as its main view lays it out at its own width
    // whenever it takes the document; any other editor does so only when it is wider. So the
    // memo's documents are given, while still empty, to a hidden editor of the memo's width,
    // and the memo then takes them back as they are.
    if (!m_layoutKeeper) {
        m_layoutKeeper = std::make_unique<QPlainTextEdit>();
        m_layoutKeeper->setFrameShape(QFrame::NoFrame);
        m_layoutKeeper->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_layoutKeeper->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_keeperDocument = new QTextDocument(m_layoutKeeper.get());
        m_keeperDocument->setDocumentLayout(new QPlainTextDocumentLayout(m_keeperDocument));
        m_layoutKeeper->setDocument(m_keeperDocument);
    }
    m_layoutKeeper->setLineWrapMode(lineWrapMode());
    m_layoutKeeper->setWordWrapMode(wordWrapMode());
    const QSize size = viewport()->size();
    // Wider, it takes the layout over; at the memo's width, it lays the document out as the
    // memo would.
    for (const int width : {size.width() + 1, size.width()}) {
        m_layoutKeeper->resize(width, size.height());
        m_layoutKeeper->viewport()->resize(width, size.height());
        m_layoutKeeper->setDocument(document);
        m_layoutKeeper->setDocument(m_keeperDocument);
    }
}

void Memo::leaveTextToTheSystem()
{
    // Reachable from here, so that a leak checker sees them as kept, not lost.
    static auto *const left = new std::vector<QTextDocument *>;
    QObject::disconnect(m_newEdit);
    QTextDocument *current = document();
    setDocument(MemoWrap::NewDocument(this));
    if (m_documents.empty())
        m_documents.push_back({current, {}, 0});
    for (const Kept &kept : m_documents) {
        kept.document->setParent(nullptr);
        left->push_back(kept.document);
    }
    m_documents.clear();
    m_at = 0;
}

void Memo::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::SelectAll) {
        selectAll();
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (clipboard->supportsSelection() && wholeTextSelected())
            clipboard->setMimeData(new WholeTextSelection(document()), QClipboard::Selection);
        event->accept();
        return;
    }
    if (!isReadOnly()) {
        if (event == QKeySequence::Undo || event == QKeySequence::Redo) {
            if (event == QKeySequence::Undo)
                undoEdit();
            else
                redoEdit();
            event->accept();
            return;
        }
        if (wholeTextSelected()) {
            const bool backspace =
                event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier);
            if (backspace || event == QKeySequence::Delete ||
                event == QKeySequence::DeleteEndOfWord ||
                event == QKeySequence::DeleteStartOfWord || event == QKeySequence::Cut) {
                removeWholeText(event == QKeySequence::Cut);
                event->accept();
                return;
            }
            // Typing or pasting over the whole text: the editor inserts into the fresh document.
            const QString text = event->text();
            const bool typing = !text.isEmpty() && text.front().isPrint() &&
                                !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
            const bool newLine = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
            const QMimeData *pasted = QGuiApplication::clipboard()->mimeData();
            const bool pasting = event == QKeySequence::Paste && pasted &&
                                 canInsertFromMimeData(pasted) && !pasted->text().isEmpty();
            if (typing || newLine || pasting)
                startFreshDocument();
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void Memo::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu(event->pos());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool editable = !isReadOnly();
    const bool whole = editable && wholeTextSelected();
    for (QAction *action : menu->actions()) {
        const QString name = action->objectName();
        std::function<void()> command;
        if (name == QLatin1String("edit-undo")) {
            action->setEnabled(editable && canUndoEdit());
            command = [this] { undoEdit(); };
        } else if (name == QLatin1String("edit-redo")) {
            action->setEnabled(editable && canRedoEdit());
            command = [this] { redoEdit(); };
        } else if (whole && name == QLatin1String("edit-cut")) {
            command = [this] { removeWholeText(true); };
        } else if (whole && name == QLatin1String("edit-delete")) {
            command = [this] { removeWholeText(false); };
        }
        if (command) {
            action->disconnect();
            connect(action, &QAction::triggered, this, command);
        }
    }
    menu->popup(event->globalPos());
}
