#include "platform/win16/dialogs.h"

#include "platform/process/termination.h"
#include "platform/process/trace.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace platform {
namespace {

// Where the flags hold the buttons and the icon. Only the icons below count:
// any other bits (a user icon, 0x80) show none.
constexpr int ButtonBits = 0x0F;
constexpr int IconBits = 0x70;

QMessageBox::Icon iconFor(int flags)
{
    switch (flags & IconBits) {
    case MB_ICONSTOP:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

struct ButtonSet {
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    QMessageBox::StandardButton escapeButton; ///< the answer of a box closed without a choice
};

ButtonSet buttonsFor(int flags)
{
    switch (flags & ButtonBits) {
    case MB_OKCANCEL:
        return {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, QMessageBox::Cancel};
    case MB_YESNOCANCEL:
        return {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes, QMessageBox::Cancel};
    case MB_YESNO:
        return {QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::No};
    default:
        return {QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok};
    }
}

int answerFor(int button)
{
    switch (button) {
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return IDOK;
    }
}

/** Callers break lines with LF CR (or CR LF); the box wants one LF per break. */
QString displayText(QString text)
{
    text.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

} // namespace

int MsgBox(const QString &text, int flags, const QString &title)
{
    int answer = 0;
    bool automatic = false;
    const int preset = qEnvironmentVariableIntValue("SOLVENNA_AUTOANSWER", &automatic);
    const ButtonSet set = buttonsFor(flags);
    if (automatic) {
        answer = preset;
    } else if (app::terminating()) {
        // The program is ending: no new event loop would ever be told to end.
        answer = answerFor(set.escapeButton);
    } else {
        QMessageBox box(iconFor(flags), title, displayText(text), set.buttons, QApplication::activeWindow());
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(set.defaultButton);
        box.setEscapeButton(set.escapeButton);
        // Runs once the box's own event loop does, with the box on the screen.
        QTimer::singleShot(0, &box, [&title] { trace::event("msgbox_open", {{QStringLiteral("title"), title}}); });
        const int button = box.exec();
        // Ended by a termination signal, the box answers as if closed without a choice.
        answer = answerFor(app::terminating() ? set.escapeButton : button);
    }
    trace::event("msgbox", {{QStringLiteral("title"), title},
                            {QStringLiteral("text"), text},
                            {QStringLiteral("flags"), flags},
                            {QStringLiteral("answer"), answer}});
    return answer;
}

void Beep()
{
    QApplication::beep();
    trace::event("beep");
}

void DoEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace platform
