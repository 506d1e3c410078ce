// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QObject>

class QLineEdit;
class QMimeData;

/**
 * @brief Pictures given to a line box: pasted with the paste keys or the context menu's paste
 * entry while the clipboard holds a picture and no text, dropped as a picture or a picture file,
 * or chosen through the first entry of the box's context menu. Text is pasted and dropped as
 * before.
 *
 * A drop is handed on once the drop has ended, so that nothing shown by its reading holds up
 * the program the picture was dragged from.
 */
class PictureInput : public QObject
{
    Q_OBJECT

public:
    /// Watches @p box, and is deleted with it.
    explicit PictureInput(QLineEdit *box);

    /// The text of the context menu's first entry.
    static QString MenuText();

signals:
    /// A picture pasted or dropped.
    void pictureGiven(const QImage &picture);
    /// A local file dropped.
    void fileGiven(const QString &path);
    /// The context menu's entry chosen.
    void menuChosen();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool contextMenu(const QPoint &globalPosition);

    QLineEdit *m_box;
};

/// The first local file named by @p data, or empty.
QString DroppedFile(const QMimeData *data);
