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

#include <optional>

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

namespace {

// The picture to paste: the clipboard's, when it holds one and no text.
std::optional<QImage> clipboardPicture()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data || data->hasText() || !data->hasImage())
        return std::nullopt;
    return qvariant_cast<QImage>(data->imageData());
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
    const bool pictureToPaste = paste && !m_box->isReadOnly() && clipboardPicture();
    if (pictureToPaste)
        paste->setEnabled(true);
    const QPointer<PictureInput> alive(this);
    QAction *const chosen = menu->exec(globalPosition);
    const bool readChosen = menu && chosen == read;
    const bool pasteChosen = menu && pictureToPaste && chosen == paste;
    delete menu;
    if (alive && readChosen) {
        emit menuChosen();
    } else if (alive && pasteChosen) {
        if (const std::optional<QImage> picture = clipboardPicture())
            emit pictureGiven(*picture);
    }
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
        const std::optional<QImage> picture = clipboardPicture();
        if (!picture)
            return false;
        emit pictureGiven(*picture);
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        const QMimeData *data = drag->mimeData();
        if (DroppedFile(data).isEmpty() && !(data && data->hasImage()))
            return false;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QMimeData *data = drop->mimeData();
        const QString file = DroppedFile(data);
        if (!file.isEmpty()) {
            drop->acceptProposedAction();
            QTimer::singleShot(0, this, [this, file] { emit fileGiven(file); });
            return true;
        }
        if (data && data->hasImage()) {
            drop->acceptProposedAction();
            const QImage picture = qvariant_cast<QImage>(data->imageData());
            QTimer::singleShot(0, this, [this, picture] { emit pictureGiven(picture); });
            return true;
        }
        return false;
    }
    case QEvent::ContextMenu:
        return contextMenu(static_cast<QContextMenuEvent *>(event)->globalPos());
    default:
        return false;
    }
}
