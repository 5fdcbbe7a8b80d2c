#pragma once

#include <QString>

/** Message boxes, beep and the event pump. */
namespace platform {

// The flags of a message box: one set of buttons plus one icon.
constexpr int MB_OK = 0;
constexpr int MB_OKCANCEL = 1;
constexpr int MB_YESNOCANCEL = 3;
constexpr int MB_YESNO = 4;
constexpr int MB_ICONSTOP = 16;
constexpr int MB_ICONQUESTION = 32;
constexpr int MB_ICONEXCLAMATION = 48;
constexpr int MB_ICONINFORMATION = 64;

// The answers: the button that was chosen.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

/**
 * Shows a modal message box with the title and text verbatim and waits for the
 * answer. Flags 48: exclamation icon, OK button (answer 1); 36: question icon,
 * Yes (6) and No (7). When SOLVENNA_AUTOANSWER holds a number, no box is shown
 * and that number is the answer, for runs without a user. A termination signal
 * (platform::app::handleTermination) closes the box, and once one has come no
 * box opens: the answer is then that of a box closed without a choice
 * (Cancel, else No, else OK). Traces "msgbox_open" (title) once the box is up
 * and "msgbox" with the answer.
 */
int MsgBox(const QString &text, int flags, const QString &title);

/** The desktop's beep. */
void Beep();

/** Lets every pending event run once; never waits. */
void DoEvents();

} // namespace platform
