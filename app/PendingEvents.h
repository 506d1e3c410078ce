// SPDX-License-Identifier: MIT
#pragma once

#include "EventPump.h"

#include <chrono>

/**
 * @brief Processing of pending window events inside long commands.
 *
 * Long commands call a processing point after each step of their loops, so that the window
 * repaints, takes clicks and runs the commands those clicks start, nested, before the loop goes
 * on. Processing is the expensive part, so a point that comes within a short slice of the last
 * processing passes without processing: whatever arrived meanwhile is handled at the next point
 * after the slice.
 */
namespace PendingEvents {

/// The slice within which a point may pass without processing (10 ms; 0 processes at every
/// point).
void SetSlice(std::chrono::nanoseconds slice);
std::chrono::nanoseconds Slice();

/// Processes every pending event now, and starts a new slice.
void ProcessNow();

/// True when a point reached now should process: the slice has run out since the last
/// processing. Reads the clock only every few calls, so a point costs a few instructions.
bool Due();

/// True when a point reached now should process after work that takes @p ahead: @p interval,
/// counted from the end of the last processing, has run out or runs out within @p ahead. An
/// interval of 0 or less is always due. Reads the clock only every few calls, like Due().
bool Due(std::chrono::nanoseconds interval, std::chrono::nanoseconds ahead);

/// A point: processes pending events when Due().
void Point();

/// A pump for the core's loops that calls Point().
quenzar::EventPump Pump();

/// The longest time between two rounds of processing since ResetLongestStretch(), and the
/// number of rounds since, for the benchmarks.
std::chrono::nanoseconds LongestStretch();
unsigned long long Rounds();
void ResetLongestStretch();

} // namespace PendingEvents
