#pragma once

/** Lets pending window events run count + 1 times; a negative count does nothing. Never waits. */
void Pause(int count);
