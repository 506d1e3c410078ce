// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

/**
 * @brief An up-down pair of arrows bound to an edit box (its buddy).
 *
 * Each step writes the new position into the box in plain decimal digits. The box stays an
 * ordinary edit box: whatever is typed stays there until the next step. A step starts from the
 * box's number when it reads as one (a number outside the range comes back to the nearer bound:
 * 40000 and up give the maximum), and from the last position written otherwise.
 * The Up and Down keys step while the box has the focus. There is no wrap-around.
 */
class UpDown : public QWidget
{
    Q_OBJECT

public:
    explicit UpDown(QWidget *parent = nullptr);

    /// Binds the up-down to @p box, which it steps and whose Up and Down keys it takes.
    void setBuddy(QLineEdit *box);
    QLineEdit *buddy() const { return m_buddy; }

    /// Names the two arrows for assistive technology.
    void setArrowNames(const QString &up, const QString &down);

    void setRange(int minimum, int maximum);
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }

    /// Sets the position and writes it into the buddy.
    void setPosition(int position);
    int position() const { return m_position; }

public slots:
    void stepUp() { stepBy(1); }
    void stepDown() { stepBy(-1); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void stepBy(int delta);

    QToolButton *m_up;
    QToolButton *m_down;
    QLineEdit *m_buddy = nullptr;
    int m_minimum = 1;
    int m_maximum = 32767;
    int m_position = 1;
};
