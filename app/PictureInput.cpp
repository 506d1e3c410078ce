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
    const QPointer<PictureInput> alive(this);
    QAction *const chosen = menu->exec(globalPosition);
    const bool readChosen = menu && chosen == read;
    delete menu;
    if (alive && readChosen)
        emit menuChosen();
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
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        if (!data || data->hasText() || !data->hasImage())
            return false;
        emit pictureGiven(qvariant_cast<QImage>(data->imageData()));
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
