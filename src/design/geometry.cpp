/*
 * Looks up the display and band size by testing the class against 0, so classes 1 and 2 share
 * results.
 */
#include "design/geometry.h"

namespace design {

Display displayFor(bool portrait, int screenClass)
{
    if (portrait) {
        return screenClass == 0 ? Display{320, 480, 62} : Display{400, 600, 78};
    }
    return screenClass == 0 ? Display{637, 426, 83} : Display{768, 512, 100};
}

int bandSizeFor(int screenClass)
{
    return screenClass == 0 ? 1 : 2;
}

} // namespace design
