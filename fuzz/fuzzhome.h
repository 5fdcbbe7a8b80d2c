#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

/**
 * What every fuzz target shares: one QApplication on the offscreen platform
 * and a private Solvenna home, made once per process in LLVMFuzzerInitialize.
 */
namespace fuzzhome {

/**
 * Starts the application and makes the home: drive C with its Windows folder
 * and the image folder C:\SOLVENNA\IMAGES. SOLVENNA_HOME points at it; nothing
 * is traced and every message box is answered with OK without showing.
 */
void start();

/** The home folder, as the platform's path mapping spells it. */
QString path();
/** The home folder with every link resolved. */
QString canonicalPath();
/** Host path of a file below the home, e.g. "c/windows/Solvenna.ini". */
QString file(const QString &relative);
/** Replaces a file below the home with bytes, creating its folders. */
void write(const QString &relative, const QByteArray &bytes);
QByteArray read(const QString &relative);

/** The fuzz input as a byte array, without copying. */
inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

/** Reports a broken property with the values that show it, then aborts so that libFuzzer keeps the input. */
[[noreturn]] void fail(const char *property, const QString &detail);

} // namespace fuzzhome
