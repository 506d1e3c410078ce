// SPDX-License-Identifier: MIT
#include "ClickLabel.h"

#include <QMouseEvent>

// Turns a left-button release within the label's bounds into clicked(), before QLabel's own
// handling.
void ClickLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}
