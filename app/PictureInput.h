// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

class QLineEdit;
class QMimeData;

/// What a clipboard or a drop gives as a picture: a file, picture data or pixels, or nothing.
struct PictureGift
{
    QString file;     ///< a local file named by the data
    QString type;     ///< the image type whose bytes are taken, such as image/png
    QByteArray bytes; ///< the bytes of that type, undecoded
    QImage pixels;    ///< a picture of this program's own, with no image type's bytes
    bool empty() const { return file.isEmpty() && type.isEmpty() && pixels.isNull(); }
};

/**
 * @brief Pictures given to a line box: pasted with the paste keys or the context menu's paste
 * entry while the clipboard holds a picture or a file's address and no other text, dropped as a
 * picture or a picture file, or chosen through the first entry of the box's context menu. Text is
 * pasted and dropped as before.
 *
 * Picture data from another program (image/png, image/jpeg, any image type) is handed on as its
 * bytes, undecoded, for the reader of picture files to check and decode away from the interface
 * thread; only a picture this program put on the clipboard itself is handed on as pixels.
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
    /// A picture pasted or dropped as pixels, by this program itself.
    void pictureGiven(const QImage &picture);
    /// A picture pasted or dropped as picture data: the bytes of its first image type.
    void pictureDataGiven(const QByteArray &bytes);
    /// A local file dropped.
    void fileGiven(const QString &path);
    /// The context menu's entry chosen.
    void menuChosen();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool contextMenu(const QPoint &globalPosition);
    /// Hands @p gift on by its signal; false when it holds no picture.
    bool give(const PictureGift &gift);

    QLineEdit *m_box;
};

/// The first local file named by @p data, or empty.
QString DroppedFile(const QMimeData *data);

/**
 * @brief The picture in @p data: a local file first, then the bytes of the first image type of
 * PNG, JPEG, WebP, TIFF and any other image type (refused by the decoder, with its reason), and
 * only without any of them the pixels of a picture put there by this program. With
 * @p textWins, data holding text other than the file's own address gives nothing: the text is
 * pasted.
 */
PictureGift PictureOf(const QMimeData *data, bool textWins);
