// SPDX-License-Identifier: MIT
#include "UpDown.h"

#include "IntegerRule.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>
#include <cstdint>
#include <optional>

// Turns arrow clicks and the buddy's Up and Down keys into steps of one integer kept inside a
// range. Both routes meet in stepBy, which starts from the box's number or else from m_position,
// and leaves the writing of the box to setPosition. The keys arrive through the event filter that
// setBuddy installs, so they step nothing until a box is bound.
UpDown::UpDown(QWidget *parent)
    : QWidget(parent), m_up(new QToolButton(this)), m_down(new QToolButton(this))
{
    for (QToolButton *arrow : {m_up, m_down}) {
        arrow->setAutoRepeat(true);
        // A click on an arrow leaves the focus where it is, so the box goes on receiving the keys.
        arrow->setFocusPolicy(Qt::NoFocus);
    }
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    m_up->setObjectName(QStringLiteral("up"));
    m_down->setObjectName(QStringLiteral("down"));
    setFocusPolicy(Qt::NoFocus);
    connect(m_up, &QToolButton::clicked, this, &UpDown::stepUp);
    connect(m_down, &QToolButton::clicked, this, &UpDown::stepDown);
}

void UpDown::setBuddy(QLineEdit *box)
{
    if (m_buddy)
        m_buddy->removeEventFilter(this);
    m_buddy = box;
    if (m_buddy)
        m_buddy->installEventFilter(this);
}

void UpDown::setArrowNames(const QString &up, const QString &down)
{
    m_up->setAccessibleName(up);
    m_down->setAccessibleName(down);
}

void UpDown::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    // std::clamp needs its low bound no greater than its high one, so a range of 5 to 2 becomes 5
    // to 5.
    m_maximum = std::max(minimum, maximum);
    // The box keeps its old text here; only m_position moves.
    m_position = std::clamp(m_position, m_minimum, m_maximum);
}

void UpDown::setPosition(int position)
{
    m_position = std::clamp(position, m_minimum, m_maximum);
    if (m_buddy)
        m_buddy->setText(QString::number(m_position));
}

void UpDown::stepBy(int delta)
{
    // An integer outside the range steps from the nearer bound; any other text from the last
    // position written.
    std::optional<std::int64_t> typed;
    if (m_buddy) {
        if (const auto reading = quenzar::ParseInteger(m_buddy->text().toStdString()))
            typed = reading->value;
    }
    // The sum is made in 64 bits, so a step from the largest int cannot overflow before it is
    // clamped.
    const std::int64_t from = typed ? *typed : m_position;
    const int to = int(std::clamp<std::int64_t>(from + delta, m_minimum, m_maximum));
    if (typed && to == *typed)
        return; // at a bound, a step changes nothing
    setPosition(to);
}

bool UpDown::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_buddy && event->type() == QEvent::KeyPress) {
        const auto key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            stepBy(key == Qt::Key_Up ? 1 : -1);
            // The key is used up here and does not reach the box.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void UpDown::resizeEvent(QResizeEvent *)
{
    const int upper = height() / 2;
    m_up->setGeometry(0, 0, width(), upper);
    // The lower arrow takes the odd pixel: a height of 25 gives 12 and 13.
    m_down->setGeometry(0, upper, width(), height() - upper);
}
