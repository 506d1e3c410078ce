// SPDX-License-Identifier: MIT
#pragma once

#include "ErrorDisplay.h"
#include "Main.h"
#include "PendingEvents.h"

#include <QCoreApplication>
#include <QList>
#include <QTest>

#include <functional>
#include <memory>
#include <utility>

/// Runs @p action at the @p round-th round of event processing from now: each round takes one
/// posted event, and a posted event that posts another is taken a round later.
inline void atRound(int round, std::function<void()> action)
{
    QMetaObject::invokeMethod(
        qApp,
        [round, action = std::move(action)]() mutable {
            if (round <= 1)
                action();
            else
                atRound(round - 1, std::move(action));
        },
        Qt::QueuedConnection);
}

/// What the error display was asked to show.
struct ShownError
{
    QString caption;
    QString text;
};

/**
 * @brief A fresh window for each test, shown offscreen, with the error display captured and
 * events processed at every point of a long command.
 */
class WindowFixture
{
public:
    /// A window whose pictures @p readers read (the models where they are empty).
    void setUp(Readers readers = {})
    {
        errors.clear();
        ErrorDisplay::SetSink([this](QWidget *, const QString &caption, const QString &text) {
            errors.append({caption, text});
        });
        PendingEvents::SetSlice(std::chrono::nanoseconds(0));
        makeWindow(std::move(readers));
    }

    /// A new window in place of the test's, its pictures read by @p readers: a test that reads
    /// with other readers than its fixture's starts with it.
    void makeWindow(Readers readers = {})
    {
        window.reset();
        window = std::make_unique<TMain_Frm>(std::move(readers));
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    void tearDown()
    {
        window.reset();
        ErrorDisplay::SetSink({});
    }

    template <class T> T *control(const char *name) const
    {
        T *widget = window->findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }

    std::unique_ptr<TMain_Frm> window;
    QList<ShownError> errors;
};
