#pragma once

// What the setup dialog's source files share: the design's numbers and a few
// helpers on list entries. Not for use outside src/setup.

#include "platform/win16/screen.h"

#include <QListWidget>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace setup {

// ---- The design, in twips as it gives them ----

constexpr int FormWidth = 6315;
constexpr int FormHeight = 6150;

/** A rectangle on a control's container, in twips. */
struct Twips {
    int left;
    int top;
    int width;
    int height;
};

/** Where the design puts a control, by its object name. */
struct DesignPlace {
    const char *name;
    Twips twips;
};

// The preview panel (Shape2, with the picture on it) and its shadow (Shape1)
// for a landscape picture, where they stand at opening, and for a portrait one.
constexpr Twips LandscapeShadow{255, 540, 2520, 1680};
constexpr Twips LandscapePanel{135, 420, 2520, 1680};
constexpr Twips PortraitShadow{795, 375, 1360, 2040};
constexpr Twips PortraitPanel{720, 300, 1357, 2015};

/** Where the design puts each control on its frame (or on the dialog). */
constexpr DesignPlace Layout[] = {
    {"fraShow", {150, 75, 2925, 2070}},
    {"lstShow", {135, 330, 1350, 1590}},
    {"cmdShow0", {1620, 330, 1155, 375}},
    {"cmdShow1", {1620, 840, 1155, 375}},

    {"fraAvail", {3240, 75, 2925, 2070}},
    {"lstAvail", {135, 330, 1350, 1590}},
    {"cmdAvail0", {1620, 330, 1155, 375}},
    {"cmdAvail1", {1620, 840, 1155, 375}},
    {"cmdAvail2", {1620, 1545, 1155, 375}},

    {"fraPreview", {150, 2220, 2925, 3300}},
    {"Shape1", LandscapeShadow},
    {"Shape2", LandscapePanel},
    {"imgPreview", LandscapePanel},
    // Below the tallest panel (the portrait shadow ends at 2340).
    {"optPreview0", {135, 2430, 2655, 255}},
    {"optPreview1", {135, 2700, 2655, 255}},
    {"optPreview2", {135, 2970, 2655, 255}},

    {"Frame1", {3240, 2220, 2925, 2025}},
    {"Label2", {150, 270, 1635, 195}},
    {"cboTrans", {150, 525, 2640, 300}},
    {"fraSpeed", {150, 900, 2640, 975}},
    {"Label1_0", {105, 330, 495, 195}},
    {"Label1_1", {2160, 330, 375, 195}},
    {"srlSpeed", {120, 600, 2415, 255}},

    {"Frame2", {3240, 4335, 2925, 1185}},
    {"cboSound", {120, 270, 2685, 300}},
    {"cmdSound", {1650, 690, 1155, 375}},

    {"cmdMain0", {1275, 5685, 1155, 375}},
    {"cmdMain1", {2595, 5685, 1155, 375}},
    {"cmdMain2", {3945, 5685, 1155, 375}},
};

inline int pixelsX(int twips)
{
    return twips / platform::screen::twipsPerPixelX();
}

inline int pixelsY(int twips)
{
    return twips / platform::screen::twipsPerPixelY();
}

inline void place(QWidget *w, const Twips &t)
{
    w->setGeometry(pixelsX(t.left), pixelsY(t.top), pixelsX(t.width), pixelsY(t.height));
}

// ---- The options ----

/** The speed bar's positions, slow at the left. */
constexpr int SpeedFirst = 1;
constexpr int SpeedLast = 65;

/**
 * SPEED is the seconds a picture stays on the screen, and the bar runs from
 * slow to fast: the two run opposite ways.
 */
constexpr int speedPosition(int seconds)
{
    return SpeedLast - seconds;
}

constexpr int speedSeconds(int position)
{
    return SpeedLast - position;
}

/** The soundtrack list's first item, "None"; SOUND=n is the list's item n. */
constexpr int NoSoundtrack = 0;

// ---- List entries ----

/** An entry as a file name: the list may hold it padded with blanks. */
inline QString withoutTrailingBlanks(QString s)
{
    while (!s.isEmpty() && s.back() == u' ') {
        s.chop(1);
    }
    return s;
}

/** The texts of the list's entries, in list order. */
inline QStringList entries(const QListWidget *list)
{
    QStringList texts;
    texts.reserve(list->count());
    for (int i = 0; i < list->count(); ++i) {
        texts.append(list->item(i)->text());
    }
    return texts;
}

} // namespace setup
