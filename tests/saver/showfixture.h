#pragma once

#include "platform/win16/region.h"
#include "saver/frmshow.h"
#include "start/programsettings.h"
#include "support/testhome.h"

#include <QJsonObject>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

/**
 * The show window in this process on a throw-away home: the image folder
 * C:\SOLVENNA\IMAGES\, speed 15 on an 800 x 600 class screen, no frame
 * pacing (the tests count bands, they do not watch them), and the program's
 * end counted instead of carried out.
 */
class ShowFixture : public ::testing::Test {
protected:
    static inline const QString Images = QStringLiteral("c/solvenna/images/");

    void SetUp() override
    {
        settings.ImageDir = QStringLiteral("C:\\SOLVENNA\\IMAGES\\");
        settings.Speed = 15;
        settings.ScreenClass = 1;
        home.mkdir(Images);
        framePeriod = platform::setFramePeriodUs(0);
        frmShow::setEndProgram([this] { ++ends; });
    }
    void TearDown() override
    {
        delete window;
        frmShow::setEndProgram({});
        platform::setFramePeriodUs(framePeriod);
    }

    /** The catalogue with these names, one line each. */
    void catalogue(const QStringList &names)
    {
        QByteArray text;
        for (const QString &n : names) {
            text += n.toLatin1() + "\r\n";
        }
        home.write(Images + QStringLiteral("Solvenna.dat"), text);
    }

    /** Loads the window with settings and waits until its first activation has run. */
    void start()
    {
        window = frmShow::load(settings);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(!window->FirstActivation);
    }

    /** The names of the pictures placed so far, in order. */
    QStringList shownNames() const
    {
        QStringList names;
        for (const QJsonObject &e : trace.events(QStringLiteral("picture"))) {
            names.append(e[QStringLiteral("name")].toString());
        }
        return names;
    }

    TestHome home;
    TraceCapture trace;
    Settings settings; ///< what the window is loaded with
    frmShow *window = nullptr;
    int ends = 0;
    int framePeriod = 0;
};
