// SPDX-License-Identifier: MIT
#include "PendingEvents.h"

#include <QCoreApplication>

namespace PendingEvents {

namespace {

using Clock = std::chrono::steady_clock;

// Points come a few nanoseconds apart, so the clock is read only every so many of them.
constexpr unsigned PointsPerClockRead = 64;

struct State
{
    std::chrono::nanoseconds slice = std::chrono::milliseconds(10);
    Clock::time_point last = Clock::now();
    std::chrono::nanoseconds longest{0};
    unsigned long long rounds = 0;
    unsigned untilClockRead = PointsPerClockRead;
};

State &state()
{
    static State s;
    return s;
}

} // namespace

void SetSlice(std::chrono::nanoseconds slice)
{
    state().slice = slice;
}

std::chrono::nanoseconds Slice()
{
    return state().slice;
}

void ProcessNow()
{
    State &s = state();
    const auto begin = Clock::now();
    s.longest = std::max(s.longest, std::chrono::nanoseconds(begin - s.last));
    ++s.rounds;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // A nested command may have run inside; the next stretch starts when it has returned.
    s.last = Clock::now();
    s.untilClockRead = PointsPerClockRead;
}

bool Due()
{
    return Due(state().slice, std::chrono::nanoseconds(0));
}

bool Due(std::chrono::nanoseconds interval, std::chrono::nanoseconds ahead)
{
    State &s = state();
    if (interval.count() <= 0)
        return true;
    if (--s.untilClockRead != 0)
        return false;
    s.untilClockRead = PointsPerClockRead;
    return Clock::now() - s.last + ahead >= interval;
}

void Point()
{
    if (Due())
        ProcessNow();
}

quenzar::EventPump Pump()
{
    return {[](void *) { Point(); }, nullptr};
}

std::chrono::nanoseconds LongestStretch()
{
    return state().longest;
}

unsigned long long Rounds()
{
    return state().rounds;
}

void ResetLongestStretch()
{
    State &s = state();
    s.longest = std::chrono::nanoseconds(0);
    s.rounds = 0;
    s.last = Clock::now();
}

} // namespace PendingEvents
