#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <functional>

/**
 * The one rule for the program's text files (INI files, catalogues, the
 * settings file): each line is read as UTF-8 when its bytes are valid UTF-8
 * and as Latin-1 otherwise, so files written by older programs in Latin-1 and
 * host file names in UTF-8 both read as they were meant.
 */
namespace platform::text {
/** A line of a text file: UTF-8 when the bytes are valid UTF-8, Latin-1 otherwise. */
QString decode(QByteArrayView bytes);
/**
 * Latin-1 when every character fits, UTF-8 otherwise. Latin-1 bytes that would
 * read back as UTF-8 (a name such as "Ã©") are written as UTF-8 too, so that
 * decode(encode(text)) is always text.
 */
QByteArray encode(QStringView text);

/** One line of a file as splitLines finds it. */
struct RawLine {
    QByteArray bytes; ///< the line without its LF, at most keepBytes of it
    bool lineFeed;    ///< an LF ended it (false for a last line without one)
    bool cut;         ///< bytes past keepBytes were dropped
};

/**
 * Reads fd (see platform::file::readBlock) in blocks and hands each line,
 * ended by LF, to take, which returns false to stop; what a line end holds
 * besides the LF (a CR) is left to take. Whole blocks are read until maxBytes
 * is reached. A final line end adds no empty line. @return false on a read error.
 */
bool splitLines(int fd, qsizetype keepBytes, qint64 maxBytes, const std::function<bool(const RawLine &)> &take);
} // namespace platform::text
