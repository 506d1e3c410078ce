#include "ErrorDisplay.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace ErrorDisplay {

namespace {

Sink &currentSink()
{
    static Sink sink;
    return sink;
}

// The box lays out its whole text; a box holding a huge text would take minutes to appear.
constexpr qsizetype LongestShownMessage = 2000;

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
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

Sink SetSink(Sink sink)
{
    return std::exchange(currentSink(), std::move(sink));
}

void Show(QWidget *parent, const QString &message)
{
    static const QString title = ApplicationTitle(QCoreApplication::applicationFilePath());
    QString text = MessageText(message);
    if (const Sink &sink = currentSink()) {
        sink(parent, title, text);
        return;
    }
    if (text.size() > LongestShownMessage)
        text = text.left(LongestShownMessage) + QChar(0x2026);
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace ErrorDisplay
