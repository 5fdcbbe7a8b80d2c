#pragma once

#include "platform/win16/screen.h"

#include <QFlags>

namespace setup {

/**
 * The setup dialog's handlers that let events run while they work (a pause,
 * a message box, a preview's load, the copy window): the events may start the
 * same handler again before it has returned.
 */
enum class Work : unsigned {
    Activation = 1U << 0,
    Saving = 1U << 1,
    PreviewChoice = 1U << 2,
    AvailSelection = 1U << 3,
    ShowSelection = 1U << 4,
    Audition = 1U << 5,
};
Q_DECLARE_FLAGS(WorkSet, Work)
Q_DECLARE_OPERATORS_FOR_FLAGS(WorkSet)

/**
 * Marks one handler's work as running while the guard lives. A guard made for
 * work that is running already is refused and changes nothing, so that the
 * handler started again returns at once; other work still runs.
 */
class Busy {
public:
    Busy(WorkSet &running, Work work)
        : m_running(running)
        , m_work(work)
        , m_entered(!running.testFlag(work))
    {
        if (m_entered) {
            m_running |= m_work;
        }
    }
    ~Busy()
    {
        if (m_entered) {
            m_running &= ~WorkSet(m_work);
        }
    }
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;

    /** False when the work was running already. */
    bool entered() const { return m_entered; }

private:
    WorkSet &m_running;
    Work m_work;
    bool m_entered;
};

// Each change of the pointer is traced, also one to the shape it has already.
inline void showHourglass()
{
    platform::screen::setMousePointer(platform::screen::PointerHourglass);
}

inline void showDefaultPointer()
{
    platform::screen::setMousePointer(platform::screen::PointerDefault);
}

/** Shows the hourglass while it lives, the default pointer after. */
class Hourglass {
public:
    Hourglass() { showHourglass(); }
    ~Hourglass() { showDefaultPointer(); }
    Hourglass(const Hourglass &) = delete;
    Hourglass &operator=(const Hourglass &) = delete;
};

/**
 * True while the hourglass shows, whoever showed it (the program's start
 * shows it until the dialog first activates): the dialog's commands wait
 * for it to go, as the user sees them do.
 */
inline bool hourglassShows()
{
    return platform::screen::mousePointer() == platform::screen::PointerHourglass;
}

} // namespace setup
