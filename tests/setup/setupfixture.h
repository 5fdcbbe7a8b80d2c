#pragma once

#include "setup/frmsetup.h"
#include "support/testhome.h"

#include <QByteArray>
#include <QListWidget>
#include <QSize>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

/**
 * A Solvenna home with a settings file, pictures in C:\SOLVENNA\IMAGES\ and a
 * CD folder C:\CD\SOUND\, message boxes answered by SOLVENNA_AUTOANSWER.
 */
class SetupFixture : public ::testing::Test {
protected:
    static const QByteArray defaultIni;

    SetupFixture();
    ~SetupFixture() override;

    /** A picture pair: name.SVB and name.PRV of the given preview size. */
    void picture(const QString &name, QSize preview = QSize(168, 112)) const;
    void pictures(const QStringList &names) const;
    void catalogue(const QByteArray &bytes) const;
    QByteArray catalogueBytes() const;
    void ini(const QByteArray &bytes) const;
    QByteArray iniBytes() const;
    /** The CD's soundtrack files Track1 to Track5 (only `tracks` of them). */
    void cd(const QList<int> &tracks = {1, 2, 3, 4, 5}) const;
    /** Answer every message box with this number from now on. */
    static void answer(int value);

    /** Loads the settings and opens the dialog until it is ready (or closed itself). */
    std::unique_ptr<frmSetup> open();

    static QStringList entries(const QListWidget *list);
    static QString imageDirHost(const TestHome &home);

    TestHome home;
    /** open() starts the dialog as setup mode does. */
    bool setupMode = false;
    /** What open() read and gave the last dialog. */
    Settings settings;
    /**
     * The desktop's saver state the program would put back after the dialogs
     * that open() made: as the test sets it, then as a dialog last set it.
     */
    bool screenSaveActive = false;
};
