/*
 * Tests a compact byte format: one format byte, four bytes with the original length, lowest byte
 * first, then a zlib stream from offset 5. Bytes must survive the round trip, and a stored form
 * altered in any of the listed ways must give nullopt, not partial data.
 */
#include "platform/compact_bytes.h"

#include <QString>

#include <gtest/gtest.h>

using velorin::deflateCompact;
using velorin::inflateCompact;

// Named: the test files of a folder are compiled together.
namespace compact_bytes_test {

// Inclusive: data of exactly this size is given back, one byte more is refused.
constexpr qsizetype kLimit = 1 << 20;

QByteArray sample()
{
    QByteArray text;
    for (int n = 0; n < 200; ++n)
        text += "{\"id\":\"t" + QByteArray::number(n) + "\",\"title\":\"高等数学作业\"},";
    return text;
}

// The stored form with its stated length replaced.
QByteArray stating(QByteArray stored, quint32 length)
{
    // A length of 300, which is 0x012c, is written as 2c 01 00 00 at offsets 1 to 4.
    for (int i = 0; i < 4; ++i)
        stored[1 + i] = char((length >> (8 * i)) & 0xff);
    return stored;
}

TEST(CompactBytes, GivesBackWhatWasDeflatedTheSameWayEachTime)
{
    // The empty array matters: it must come back as an empty value, which differs from nullopt.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("x"), sample(), QByteArray(kLimit, '\0')}) {
        SCOPED_TRACE(bytes.size());
        const QByteArray stored = deflateCompact(bytes);
        EXPECT_EQ(stored, deflateCompact(bytes));
        EXPECT_EQ(inflateCompact(stored, kLimit), std::optional<QByteArray>(bytes));
    }
}

// A stored form that is not whole is refused whole: nothing of it comes back, also not the bytes
// of a sound stream that something follows.
TEST(CompactBytes, RefusesEveryDamagedForm)
{
    const QByteArray text = sample();
    const QByteArray valid = deflateCompact(text);
    ASSERT_GT(valid.size(), 16);
    QByteArray flipped = valid;
    // XOR with a value other than zero is sure to change the byte.
    flipped[valid.size() / 2] = char(flipped[valid.size() / 2] ^ 0x5a);
    QByteArray checksum = valid;
    // A zlib stream ends with its checksum, so the data before this byte stays intact.
    checksum[valid.size() - 1] = char(checksum[valid.size() - 1] ^ 0x01);
    QByteArray otherFormat = valid;
    otherFormat[0] = 'Z';
    const struct {
        const char* name;
        QByteArray stored;
    } cases[] = {
        {"empty", QByteArray()},
        {"a header cut short", valid.left(3)},
        {"a header and no stream", valid.left(5)},
        {"another format", otherFormat},
        {"garbage", QByteArray("z\x10\0\0\0not a zlib stream", 23)},
        {"a stream cut short by a byte", valid.chopped(1)},
        {"a stream cut in half", valid.left(5 + (valid.size() - 5) / 2)},
        {"a byte of the stream changed", flipped},
        {"its checksum changed", checksum},
        {"a sound stream and a byte after it", valid + QByteArray(1, '\0')},
        {"a sound stream and junk after it", valid + QByteArray("junk")},
        {"a sound stream and another after it", valid + valid.mid(5)},
        {"a stated length above what it inflates to", stating(valid, quint32(text.size() + 1))},
        {"a stated length below what it inflates to", stating(valid, quint32(text.size() - 1))},
        {"a stated length of nothing", stating(valid, 0)},
        {"a stated length past the limit", stating(deflateCompact(QByteArray(kLimit + 1, ' ')), kLimit + 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Guards the table itself: a case whose change had no effect would test nothing.
        ASSERT_NE(c.stored, valid);
        EXPECT_EQ(inflateCompact(c.stored, kLimit), std::nullopt);
    }
}

} // namespace compact_bytes_test
