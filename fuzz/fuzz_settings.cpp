// The settings reader (LoadSettings): whatever "Solvenna.ini" holds, it is
// read without a crash into values the program can use (folders end in a
// backslash, the options are one or two digits, Speed at least 1), and a line
// added at the end decides its own key and leaves every other value as it was.
#include "fuzzhome.h"
#include "start/settings.h"

namespace {

const QString SettingsFile = QStringLiteral("c/windows/Solvenna.ini");

struct Values {
    QString IniPath, ImageDir, MainDir, CdSoundDir;
    int Style = 0, Speed = 0, Sound = 0;
    bool operator==(const Values &) const = default;
};

QString shown(const Values &v)
{
    return QStringLiteral("IniPath \"%1\" ImageDir \"%2\" MainDir \"%3\" CdSoundDir \"%4\" Style %5 Speed %6 Sound %7")
        .arg(v.IniPath, v.ImageDir, v.MainDir, v.CdSoundDir)
        .arg(v.Style)
        .arg(v.Speed)
        .arg(v.Sound);
}

/** The values after reading bytes as the settings file, starting from the defaults of the entry routine. */
Values load(const QByteArray &bytes)
{
    fuzzhome::write(SettingsFile, bytes);
    Settings g;
    g.Style = 0;
    g.Speed = 15;
    if (!LoadSettings(g)) {
        fuzzhome::fail("a settings file that is there is read", QString::fromLatin1(bytes.toPercentEncoding()));
    }
    return {g.IniPath, g.ImageDir, g.MainDir, g.CdSoundDir, g.Style, g.Speed, g.Sound};
}

bool isFolder(const QString &value)
{
    return value.isEmpty() || value.endsWith(u'\\');
}

void checkUsable(const Values &v, const QByteArray &bytes)
{
    const bool usable = v.IniPath == QStringLiteral("C:\\WINDOWS\\Solvenna.ini") && isFolder(v.ImageDir)
                        && isFolder(v.MainDir) && (v.CdSoundDir.isEmpty() || v.CdSoundDir.endsWith(u"\\Sound\\"))
                        && v.Style >= 0 && v.Style <= 9 && v.Sound >= 0 && v.Sound <= 9 && v.Speed >= 1
                        && v.Speed <= 99;
    if (!usable) {
        fuzzhome::fail("the values read can be used",
                       shown(v) + QStringLiteral("\nfrom ") + QString::fromLatin1(bytes.toPercentEncoding()));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzhome::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzhome::bytes(data, size);
    const Values read = load(bytes);
    checkUsable(read, bytes);

    // A line of its own at the end holds one key, and the last line of a key wins.
    const QByteArray extended = bytes + "\r\nSTYLE=7\r\n";
    Values expected = read;
    expected.Style = 7;
    const Values again = load(extended);
    if (again != expected) {
        fuzzhome::fail("a line added at the end sets its key alone",
                       shown(again) + QStringLiteral("\nshould be ") + shown(expected) + QStringLiteral("\nfrom ")
                           + QString::fromLatin1(extended.toPercentEncoding()));
    }
    return 0;
}
