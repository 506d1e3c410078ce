// SPDX-License-Identifier: MIT
#include "PageCanvas.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QRubberBand>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// How near the lower right corner of a box, in the view's pixels, a drag resizes it.
constexpr int CornerReach = 10;

} // namespace

// Turns mouse input over a page's picture into zooming, changes to boxes and new rectangles,
// reported by signals in the picture's pixels; no amount is changed here. A press picks one of
// three drags and records where it began, moves show a preview, and the release puts a dragged box
// back before it emits, so that the receiver decides whether the change stands. m_dragged points
// to a box the scene owns, so cancelDrag() has to run before the boxes are deleted.
PageCanvas::PageCanvas(QWidget *parent) : QGraphicsView(parent)
{
    setTransformationAnchor(AnchorUnderMouse);
    setResizeAnchor(AnchorViewCenter);
    setDragMode(NoDrag);
    setFocusPolicy(Qt::StrongFocus);
    setBackgroundBrush(QColor(96, 96, 96));
}

void PageCanvas::setZoom(double factor)
{
    // The transform is replaced rather than multiplied, so m11 stays the very factor that zoom()
    // reads back.
    factor = std::clamp(factor, 1.0 / 64, 32.0);
    setTransform(QTransform::fromScale(factor, factor));
    emit zoomed();
}

void PageCanvas::fitPicture()
{
    if (scene())
        fitInView(scene()->sceneRect(), Qt::KeepAspectRatio);
    emit zoomed();
}

void PageCanvas::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    emit zoomed();
}

void PageCanvas::cancelDrag()
{
    // The box is forgotten without being touched, as it may be about to be deleted; the release
    // that follows finds no drag and emits nothing.
    if (m_drag == Drag::Draw && m_band)
        m_band->hide();
    m_drag = Drag::None;
    m_dragged = nullptr;
}

void PageCanvas::wheelEvent(QWheelEvent *event)
{
    const int steps = event->angleDelta().y();
    if (steps == 0 || !(event->modifiers() & Qt::ControlModifier)) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    // One wheel notch is 120, a factor of 1.25; a finer step of 30 gives 1.25 to the power 0.25,
    // about 1.06.
    setZoom(zoom() * std::pow(1.25, steps / 120.0));
    event->accept();
}

QGraphicsRectItem *PageCanvas::boxAt(const QPoint &point) const
{
    // The selectable flag is what makes the cast hold: the picture and the labels lack it, so a
    // new selectable item must be a rectangle item too.
    for (QGraphicsItem *item : items(point))
        if (item->flags() & QGraphicsItem::ItemIsSelectable)
            return static_cast<QGraphicsRectItem *>(item);
    return nullptr;
}

void PageCanvas::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_drag != Drag::None) {
        QGraphicsView::mousePressEvent(event);
        return;
    }
    m_dragFrom = event->position().toPoint();
    QGraphicsRectItem *box = boxAt(m_dragFrom);
    if (box && !(event->modifiers() & Qt::ShiftModifier)) {
        const QPoint corner = mapFromScene(box->rect().bottomRight());
        // With the corner 6 across and 3 down from the press the length is 9, a resize; with 7 and
        // 4 it is 11, a move.
        m_drag = (corner - m_dragFrom).manhattanLength() <= CornerReach ? Drag::Resize : Drag::Move;
        m_dragged = box;
        m_draggedFrom = box->rect();
        QGraphicsView::mousePressEvent(event);
        return;
    }
    m_drag = Drag::Draw;
    if (!m_band)
        m_band = new QRubberBand(QRubberBand::Rectangle, viewport());
    m_band->setGeometry(QRect(m_dragFrom, QSize()));
    m_band->show();
    event->accept();
}

void PageCanvas::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    switch (m_drag) {
    case Drag::Draw:
        m_band->setGeometry(QRect(m_dragFrom, at).normalized());
        event->accept();
        return;
    case Drag::Move:
    case Drag::Resize: {
        // Measured from the press and applied to the starting rectangle, so rounding does not
        // build up over many moves. At zoom 2, 50 view pixels are 25 of the picture's.
        const QPointF by = mapToScene(at) - mapToScene(m_dragFrom);
        QRectF moved = m_draggedFrom;
        if (m_drag == Drag::Move)
            moved.translate(by);
        else
            moved.setBottomRight(moved.bottomRight() + by);
        m_dragged->setRect(moved.normalized());
        event->accept();
        return;
    }
    case Drag::None:
        break;
    }
    QGraphicsView::mouseMoveEvent(event);
}

void PageCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_drag == Drag::None) {
        QGraphicsView::mouseReleaseEvent(event);
        return;
    }
    // Cleared before the calls below, which may rebuild the boxes; cancelDrag() then nulls
    // m_dragged, hence the test after the base call.
    const Drag drag = std::exchange(m_drag, Drag::None);
    const QPoint at = event->position().toPoint();
    const bool slip = (at - m_dragFrom).manhattanLength() < 4;
    if (drag != Drag::Draw) {
        QGraphicsView::mouseReleaseEvent(event);
        if (!scene() || !m_dragged)
            return;
        if (slip) {
            m_dragged->setRect(m_draggedFrom);
            return;
        }
        const QRect box =
            m_dragged->rect().toAlignedRect().intersected(scene()->sceneRect().toAlignedRect());
        // The receiver may delete the box while it handles the signal, so nothing may touch
        // m_dragged after the emit.
        m_dragged->setRect(m_draggedFrom);
        if (!box.isEmpty())
            emit boxMoved(m_dragged->data(0).toInt(), box);
        return;
    }
    m_band->hide();
    event->accept();
    const QRectF drawn = QRectF(QPointF(m_dragFrom), event->position()).normalized();
    // A click on the picture, or a slip of the hand, is no rectangle.
    if (drawn.width() < 4 || drawn.height() < 4) {
        if (scene())
            scene()->clearSelection();
        return;
    }
    const QRect area = mapToScene(drawn.toRect()).boundingRect().toRect();
    if (scene())
        emit rectangleDrawn(area.intersected(scene()->sceneRect().toAlignedRect()));
}
