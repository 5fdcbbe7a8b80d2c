// The pause routine lets pending events run count + 1 times and never waits.
#include "start/pause.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <gtest/gtest.h>

namespace {

/** Each delivery posts the next event, so one round of event processing moves the chain one link on. */
class Chain : public QObject {
public:
    int links = 0;
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::User) {
            return QObject::event(e);
        }
        ++links;
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
        return true;
    }
};

TEST(Pause, LetsPendingEventsRunCountPlusOneTimes)
{
    for (const int count : {0, 1, 5, 10}) {
        Chain chain;
        QCoreApplication::postEvent(&chain, new QEvent(QEvent::User));
        Pause(count);
        EXPECT_EQ(chain.links, count + 1) << count;
        QCoreApplication::removePostedEvents(&chain);
    }
}

TEST(Pause, NegativeCountDoesNothing)
{
    Chain chain;
    QCoreApplication::postEvent(&chain, new QEvent(QEvent::User));
    Pause(-1);
    EXPECT_EQ(chain.links, 0);
    QCoreApplication::removePostedEvents(&chain);
}

} // namespace
