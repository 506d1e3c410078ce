// SPDX-License-Identifier: MIT
#include "PictureInput.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

QString DroppedFile(const QMimeData *data)
{
    if (data && data->hasUrls()) {
        for (const QUrl &url : data->urls()) {
            if (url.isLocalFile())
                return url.toLocalFile();
        }
    }
    return {};
}

PictureGift PictureOf(const QMimeData *data, bool textWins)
{
    PictureGift gift;
    if (!data)
        return gift;
    gift.file = DroppedFile(data);
    if (!gift.file.isEmpty()) {
        // A file manager puts the file's address or its path beside it as text.
        const QString text = data->hasText() ? data->text().trimmed() : QString();
        const QUrl url = QUrl::fromLocalFile(gift.file);
        if (!textWins || text.isEmpty() || text == gift.file || text == url.toString() ||
            text == url.toString(QUrl::FullyEncoded))
            return gift;
        gift.file.clear();
    }
    if (textWins && data->hasText())
        return gift;
    // The formats every front end reads first, then any other image type, whose bytes the
    // decoder refuses with the same reason as a file of that type.
    QStringList types;
    for (const char *known : {"image/png", "image/jpeg", "image/jpg", "image/webp", "image/tiff"})
        if (data->hasFormat(QLatin1String(known)))
            types.append(QLatin1String(known));
    for (const QString &format : data->formats())
        if (format.startsWith(QLatin1String("image/")) && !types.contains(format))
            types.append(format);
    if (!types.isEmpty()) {
        gift.type = types.front();
        gift.bytes = data->data(gift.type);
        return gift;
    }
    // Only this program's own picture is held as pixels with no bytes of any image type.
    if (data->hasImage())
        gift.pixels = qvariant_cast<QImage>(data->imageData());
    return gift;
}

namespace {

// The picture to paste: the clipboard's, when it holds one and no other text.
PictureGift clipboardPicture()
{
    return PictureOf(QGuiApplication::clipboard()->mimeData(), true);
}

// The paste entry of a line box's standard menu: named so from Qt 6.5, and before that the
// entry that shows the paste keys.
QAction *pasteEntry(const QMenu *menu)
{
    if (auto *named = menu->findChild<QAction *>(QStringLiteral("edit-paste")))
        return named;
    const QString keys = QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
    for (QAction *action : menu->actions()) {
        if (!keys.isEmpty() && action->text().endsWith(u'\t' + keys))
            return action;
    }
    return nullptr;
}

} // namespace

PictureInput::PictureInput(QLineEdit *box) : QObject(box), m_box(box)
{
    box->installEventFilter(this);
}

QString PictureInput::MenuText()
{
    return QStringLiteral("從圖片讀取花碼…");
}

bool PictureInput::contextMenu(const QPoint &globalPosition)
{
    // The box owns its menu, so the menu is watched in case the box goes while the menu is up.
    const QPointer<QMenu> menu = m_box->createStandardContextMenu();
    auto *read = new QAction(MenuText(), menu);
    const QList<QAction *> standard = menu->actions();
    menu->insertAction(standard.value(0), read);
    if (!standard.isEmpty())
        menu->insertSeparator(standard.value(0));
    // The box's own paste entry finds no text in a clipboard that holds a picture: it pastes
    // the picture, as the paste keys do.
    QAction *const paste = pasteEntry(menu);
    const bool pictureToPaste = paste && !m_box->isReadOnly() && !clipboardPicture().empty();
    if (pictureToPaste)
        paste->setEnabled(true);
    const QPointer<PictureInput> alive(this);
    QAction *const chosen = menu->exec(globalPosition);
    const bool readChosen = menu && chosen == read;
    const bool pasteChosen = menu && pictureToPaste && chosen == paste;
    delete menu;
    if (alive && readChosen)
        emit menuChosen();
    else if (alive && pasteChosen)
        give(clipboardPicture());
    return true;
}

bool PictureInput::give(const PictureGift &gift)
{
    if (!gift.file.isEmpty())
        emit fileGiven(gift.file);
    else if (!gift.type.isEmpty())
        emit pictureDataGiven(gift.bytes);
    else if (!gift.pixels.isNull())
        emit pictureGiven(gift.pixels);
    else
        return false;
    return true;
}

bool PictureInput::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_box)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        if (!static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste))
            return false;
        return give(clipboardPicture());
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (PictureOf(drag->mimeData(), false).empty())
            return false;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const PictureGift gift = PictureOf(drop->mimeData(), false);
        if (gift.empty())
            return false;
        drop->acceptProposedAction();
        QTimer::singleShot(0, this, [this, gift] { give(gift); });
        return true;
    }
    case QEvent::ContextMenu:
        return contextMenu(static_cast<QContextMenuEvent *>(event)->globalPos());
    default:
        return false;
    }
}
