// SPDX-License-Identifier: MIT
#include "ErrorDisplay.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

namespace ErrorDisplay {

namespace {

Sink &currentSink()
{
    static Sink sink;
    return sink;
}

// On screen a message keeps its first and last characters: for the integer message that is
// about 60 characters of the box's text and the whole explanation after it.
constexpr qsizetype ShownHead = 40;
constexpr qsizetype ShownTail = 60;

// Message boxes are made plain text once they are polished, before they are laid out and shown.
class PlainTextBoxes : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Polish) {
            if (auto *box = qobject_cast<QMessageBox *>(watched);
                box && box->textFormat() != Qt::PlainText)
                box->setTextFormat(Qt::PlainText);
        }
        return false;
    }
};

} // namespace

QString ApplicationTitle(const QString &programPath)
{
    QString name = QFileInfo(programPath).fileName();
    if (const qsizetype dot = name.indexOf(u'.'); dot >= 0)
        name.truncate(dot);
    return name.left(1) + name.mid(1).toLower();
}

QString MessageText(const QString &message)
{
    // The window's Chinese sentences end in their own full stop.
    if (!message.isEmpty() && message.back().unicode() > u'.' && message.back() != u'。')
        return message + QLatin1Char('.');
    return message;
}

QString ScreenText(const QString &text)
{
    if (text.size() <= ShownHead + ShownTail + 1)
        return text;
    qsizetype head = ShownHead;
    qsizetype tail = ShownTail;
    if (text.at(head - 1).isHighSurrogate())
        --head;
    if (text.at(text.size() - tail).isLowSurrogate())
        --tail;
    return text.left(head) + QChar(0x2026) + text.right(tail);
}

void KeepMessageBoxesPlain()
{
    static QPointer<PlainTextBoxes> filter;
    if (filter || !qApp)
        return;
    filter = new PlainTextBoxes(qApp);
    qApp->installEventFilter(filter);
}

Sink SetSink(Sink sink)
{
    return std::exchange(currentSink(), std::move(sink));
}

void Show(QWidget *parent, const QString &message)
{
    static const QString title = ApplicationTitle(QCoreApplication::applicationFilePath());
    const QString text = MessageText(message);
    if (const Sink &sink = currentSink()) {
        sink(parent, title, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, title, QString(), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    const QString shown = ScreenText(text);
    box.setText(shown);
    if (shown.size() != text.size())
        box.setDetailedText(text);
    box.exec();
}

} // namespace ErrorDisplay
