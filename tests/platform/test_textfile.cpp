// The text rule of the program's files: UTF-8 where valid, Latin-1 otherwise.
#include "platform/files/textfile.h"

#include <gtest/gtest.h>

namespace {

struct DecodeCase {
    const char *name;
    QByteArray bytes;
    QString expected;
};

class TextDecode : public ::testing::TestWithParam<DecodeCase> { };

TEST_P(TextDecode, ReadsAsMeant)
{
    EXPECT_EQ(platform::text::decode(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextDecode,
    ::testing::Values(DecodeCase{"Ascii", "C:\\WINDOWS\\A.BMP", QStringLiteral("C:\\WINDOWS\\A.BMP")},
                      DecodeCase{"Utf8", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.jpg", QStringLiteral(u"日本語.jpg")},
                      DecodeCase{"Latin1", "caf\xe9.bmp", QStringLiteral(u"café.bmp")},
                      DecodeCase{"Utf8Accent", "caf\xc3\xa9.bmp", QStringLiteral(u"café.bmp")},
                      // A cut UTF-8 sequence or an overlong form is not UTF-8.
                      DecodeCase{"TruncatedUtf8", "\xe6\x97", QStringLiteral(u"\u00e6\u0097")},
                      DecodeCase{"Overlong", "\xc0\xaf", QStringLiteral(u"\u00c0\u00af")},
                      DecodeCase{"Empty", "", QString()}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(TextEncode, LatinOneWhereItFitsUtf8Otherwise)
{
    EXPECT_EQ(platform::text::encode(u"caf\u00e9"), QByteArray("caf\xe9"));
    EXPECT_EQ(platform::text::encode(u"plain"), QByteArray("plain"));
    EXPECT_EQ(platform::text::encode(u"日本語"), QByteArray("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"));
}

TEST(TextEncode, EveryNameComesBack)
{
    // "Ã©" in Latin-1 is the UTF-8 of "é": written that way it would come back changed.
    for (const QString &name :
         {QStringLiteral(u"caf\u00e9"), QStringLiteral(u"\u00c3\u00a9"), QStringLiteral(u"日本語"),
          QStringLiteral(u"mixed \u00e9 \u65e5"), QStringLiteral(u"\U0001F600.jpg"), QString()}) {
        EXPECT_EQ(platform::text::decode(platform::text::encode(name)), name);
    }
}

} // namespace
