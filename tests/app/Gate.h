// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <mutex>

/// Holds a reading in its thread until the test lets it go.
class Gate
{
public:
    /// Waits here, in the reading's thread, until open().
    void pass()
    {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    void open()
    {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    /// True once a reading waits at the gate.
    bool waitedAt()
    {
        const std::lock_guard lock(m_mutex);
        return m_waiting > 0;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_waiting = 0;
};
