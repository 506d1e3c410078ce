// SPDX-License-Identifier: MIT
#pragma once

#include <QGraphicsView>
#include <QPoint>
#include <QRectF>

class QGraphicsRectItem;
class QRubberBand;

/**
 * @brief The picture of a page, zoomable: a drag over the picture draws a rectangle (over an
 * amount's box too, with Shift held), a drag of a box moves it and a drag of its lower right
 * corner resizes it, a click on a box picks it, Ctrl and the wheel zoom about the pointer.
 */
class PageCanvas : public QGraphicsView
{
    Q_OBJECT

public:
    explicit PageCanvas(QWidget *parent = nullptr);

    /// The zoom factor: 1 shows the picture's pixels one to one.
    double zoom() const { return transform().m11(); }
    /// Sets the zoom factor, within 1/64 and 32.
    void setZoom(double factor);
    /// Shows the whole picture.
    void fitPicture();
    /// Ends a drag without its effect (its box is gone).
    void cancelDrag();

signals:
    /// A rectangle drawn over the picture, in the picture's pixels.
    void rectangleDrawn(const QRect &rectangle);
    /// The box of the amount @p row dragged to @p box, in the picture's pixels.
    void boxMoved(int row, const QRect &box);
    /// The zoom or the size of the view changed.
    void zoomed();

protected:
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class Drag { None, Draw, Move, Resize };
    QGraphicsRectItem *boxAt(const QPoint &point) const;

    QPoint m_dragFrom;
    Drag m_drag = Drag::None;
    QGraphicsRectItem *m_dragged = nullptr;
    QRectF m_draggedFrom;
    QRubberBand *m_band = nullptr;
};
