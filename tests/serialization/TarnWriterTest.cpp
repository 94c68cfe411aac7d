/*
 * Pins down the writer's output byte by byte and its behaviour when the target stream fails. Most
 * tests build a stream with writeStream(), which closes the root, and compare it with hand-written
 * bytes or with a stream written another way. Child objects have their own writers, whose
 * destruction closes the child and patches its size, so scopes and temporaries decide when an
 * object ends. The failure tests use an output stream with a write limit and optional seeking, and
 * check that a failure stays recorded until close().
 */
#include "TarnTestSupport.h"

#include <map>

using namespace tarntest;
namespace detail = tarn::SerializationV2Detail;

namespace
{
// Ids are stored little-endian in 4 bytes, so A appears as a1 00 00 00 in the expected bytes
// below.
constexpr std::uint32_t A = 0xa1, B = 0xb2, P1 = 0x01, P2 = 0x02, P3 = 0x03;

/** An output stream that refuses writes past a byte limit, and optionally every seek. */
class FailingOutputStream final : public juce::OutputStream
{
public:
    FailingOutputStream (std::size_t writeLimit, bool canSeek) : limit (writeLimit), seekable (canSeek) {}

    void flush() override {}
    juce::int64 getPosition() override { return inner.getPosition(); }

    bool setPosition (juce::int64 newPosition) override
    {
        return seekable && inner.setPosition (newPosition);
    }

    bool write (const void* data, std::size_t numBytes) override
    {
        // The end is measured from the current position, so going back to patch earlier bytes
        // still works. A write that would cross the limit is refused whole: at position 28 with a
        // limit of 30, three bytes are rejected and none is stored.
        if ((std::size_t) inner.getPosition() + numBytes > limit)
            return false;

        return inner.write (data, numBytes);
    }

    juce::MemoryOutputStream inner;

private:
    std::size_t limit;
    bool seekable;
};

int countTopLevelIds (const Bytes& stream, std::uint32_t id)
{
    OpenStream open (stream);
    int count = 0;
    // Walks the root's direct children, because a lookup by id would find only the first match and
    // nested objects must not be counted.
    open.reader.forEachItem ([&] (const auto& item) { count += item.header.id == id ? 1 : 0; });
    return count;
}
} // namespace

TEST (TarnWriter, reopeningTheLastClosedChildExtendsIt)
{
    const auto reopened = writeStream ([] (auto& w)
    {
        // Each child writer is a temporary that dies at the end of its statement, so A is closed
        // before it is asked for again.
        w.addObject (A).addProperty (P1, 1);
        w.addObject (A).addProperty (P2, 2);
    });

    const auto inOneGo = writeStream ([] (auto& w)
    {
        auto a = w.addObject (A);
        a.addProperty (P1, 1);
        a.addProperty (P2, 2);
    });

    EXPECT_EQ (reopened, inOneGo);
}

TEST (TarnWriter, reopeningFollowsTheChainOfLastClosedChildren)
{
    const auto reopened = writeStream ([] (auto& w)
    {
        {
            auto a = w.addObject (A);
            a.addObject (B).addProperty (P1, 1);
        }
        // Reopening A also restores its last closed child, B; the second property therefore lands
        // in the same B.
        auto a = w.addObject (A);
        a.addObject (B).addProperty (P2, 2);
    });

    const auto inOneGo = writeStream ([] (auto& w)
    {
        auto a = w.addObject (A);
        auto b = a.addObject (B);
        b.addProperty (P1, 1);
        b.addProperty (P2, 2);
    });

    EXPECT_EQ (reopened, inOneGo);
}

TEST (TarnWriter, anyElementWrittenAfterAChildEndsItsReopening)
{
    const auto afterProperty = writeStream ([] (auto& w)
    {
        w.addObject (A).addProperty (P1, 1);
        w.addProperty (P3, true);
        w.addObject (A).addProperty (P2, 2);
    });

    const auto afterOtherChild = writeStream ([] (auto& w)
    {
        w.addObject (A).addProperty (P1, 1);
        w.addObject (B);
        w.addObject (A).addProperty (P2, 2);
    });

    for (const auto& stream : { afterProperty, afterOtherChild })
    {
        // An object's payload is one contiguous run of bytes, so A cannot grow once something
        // stands behind it, and the second request starts a new object with the same id.
        EXPECT_EQ (countTopLevelIds (stream, A), 2);

        // Readers find only the first object A.
        OpenStream open (stream);
        EXPECT_EQ (open.reader.getProperty ({ A, P1 }, 0), 1);
        EXPECT_FALSE (open.reader.hasProperty ({ A, P2 }));
    }
}

TEST (TarnWriter, aPathPropertyOpensAndReopensTheObjectsOnTheWay)
{
    const auto viaPaths = writeStream ([] (auto& w)
    {
        // Every call closes the objects it opened. The third path reopens A but not B, so P3 is
        // placed after B inside A, as in the explicit version.
        w.addProperty ({ A, B, P1 }, 1);
        w.addProperty ({ A, B, P2 }, 2);
        w.addProperty ({ A, P3 }, 3);
    });

    const auto explicitly = writeStream ([] (auto& w)
    {
        auto a = w.addObject (A);
        {
            auto b = a.addObject (B);
            b.addProperty (P1, 1);
            b.addProperty (P2, 2);
        }
        a.addProperty (P3, 3);
    });

    EXPECT_EQ (viaPaths, explicitly);
}

TEST (TarnWriter, emptyElementsHaveSizeZero)
{
    // An empty object: size 0 and the checksum of its own 13 header bytes.
    EXPECT_EQ (rootPayload (writeStream ([] (auto& w) { w.addObject (A); })),
               (Bytes { 0xa1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, detail::Hash::headerChecksum (A, 0, 0) }));

    EXPECT_EQ (rootPayload (writeStream ([] (auto& w) { w.addDictionary (A, [] (detail::FieldWriter&) {}, 0); })),
               hex ("a1 00 00 00 18 00 00 00 00 00 00 00 00"));

    EXPECT_EQ (rootPayload (writeStream ([] (auto& w) { w.addDictionary (A, [] (detail::FieldWriter&) {}, 1); })),
               hex ("a1 00 00 00 18 08 00 00 00 00 00 00 00 | 00 00 00 00 00 00 00 00"));

    // The generator returns whether to write the row and whether to go on; two times false gives
    // no row at all.
    EXPECT_EQ (rootPayload (writeStream ([] (auto& w)
               {
                   w.addStructuredData (A, [] (std::tuple<std::uint8_t>&) { return std::pair { false, false }; });
               })),
               hex ("a1 00 00 00 20 00 00 00 00 00 00 00 00"));
}

TEST (TarnWriter, dictionaryFieldsAreRawAtTheirMembersWidth)
{
    const auto payload = rootPayload (writeStream ([] (auto& w)
    {
        w.addDictionary (A, [] (std::size_t i, detail::FieldWriter& fields)
        {
            fields.addField (0xc7441a0f, (std::uint16_t) (i * 100));
            fields (0x18a7beee, i == 1);
        }, 2, 8);
    }));

    // Each entry: 8-byte size 21, then u16 field (9 + 2) and bool field (9 + 1).
    EXPECT_EQ (payload, hex ("a1 00 00 00 18 3a 00 00 00 00 00 00 00 "
                             "15 00 00 00 00 00 00 00 0f 1a 44 c7 02 00 00 00 02 00 00 ee be a7 18 01 00 00 00 00 00 "
                             "15 00 00 00 00 00 00 00 0f 1a 44 c7 02 00 00 00 02 64 00 ee be a7 18 01 00 00 00 00 01"));
}

TEST (TarnWriter, structuredDataIsWrittenRowByRow)
{
    // Genre tags that are switched on become one-byte rows; the generator walks the map.
    const std::map<std::uint8_t, bool> tags { { 3, true }, { 5, false }, { 9, true } };

    const auto fromGenerator = rootPayload (writeStream ([&] (auto& w)
    {
        auto it = tags.begin();
        w.addStructuredData (0x7bc359bd, [&] (std::tuple<std::uint8_t>& row)
        {
            // Needed for an empty map: otherwise the first call would dereference the end.
            if (it == tags.end())
                return std::pair { false, false };

            std::get<0> (row) = it->first;
            // Read before the iterator moves on. The calls answer write and continue for 3, skip
            // and continue for 5, write and stop for 9, which leaves the rows 03 and 09.
            const bool on = it->second;
            ++it;
            return std::pair { on, it != tags.end() };
        });
    }));

    EXPECT_EQ (fromGenerator, hex ("bd 59 c3 7b 20 02 00 00 00 00 00 00 00 03 09"));

    const auto indexed = rootPayload (writeStream ([] (auto& w)
    {
        w.addStructuredData (A, [] (std::size_t i) { return std::tuple<bool, std::int32_t, juce::String> { i == 0, (int) i - 1, "ab" }; }, 2);
    }));

    // Each row takes 1 + 4 + 4 bytes, two of them ahead of the text's characters, so two rows give
    // 18, the 12 in the header.
    EXPECT_EQ (indexed, hex ("a1 00 00 00 20 12 00 00 00 00 00 00 00 "
                             "01 ff ff ff ff 01 02 61 62 "
                             "00 00 00 00 00 01 02 61 62"));
}

TEST (TarnWriter, aPathOfCountZeroIsRejectedBeforeAnythingIsWritten)
{
    const auto stream = writeStream ([] (auto& w)
    {
        EXPECT_EQ (messageOf<tarn::SerializationElementIdError> ([&] { w.addProperty (tarn::ElementId(), 1); }), "wrong element id");
        EXPECT_EQ (messageOf<tarn::SerializationElementIdError> ([&] { w.addObject (tarn::ElementId()); }), "wrong element id");
        EXPECT_EQ (messageOf<tarn::SerializationElementIdError> ([&] { w.addStructuredData (tarn::ElementId(), [] (std::size_t) { return std::tuple<bool> {}; }, 1); }),
                   "wrong element id");
    });

    // The refusals happened before any output, so the writer was still intact and writeStream()
    // could close it normally.
    EXPECT_EQ (stream, writeStream ([] (auto&) {}));

    // A field id of count 0 is refused too; the dictionary it was writing is then
    // incomplete and the writer reports that when it is closed.
    juce::MemoryOutputStream out;
    auto writer = tarn::createRootWriter (out);
    EXPECT_EQ (messageOf<tarn::SerializationElementIdError> ([&]
               {
                   writer.addDictionary (A, [] (detail::FieldWriter& fields) { fields.addField (tarn::ElementId(), true); }, 1);
               }),
               "wrong element id");
    EXPECT_TRUE (writer.hasFailed());
    EXPECT_THROW (writer.close(), tarn::SerializationIoError);
}

TEST (TarnWriter, aRefusedWriteIsReportedNotCountedAsSuccess)
{
    // The stream refuses everything past 30 bytes: the magic and root header fit, the
    // second property does not.
    FailingOutputStream out (30, true);
    auto writer = tarn::createRootWriter (out);
    writer.addProperty (P1, true);
    // The root header takes 18 bytes and leaves 12; the text's 8 characters and a 4-byte id alone
    // would fill those, and P1 already uses some.
    EXPECT_EQ (messageOf<tarn::SerializationIoError> ([&] { writer.addProperty (P2, juce::String ("too long")); }),
               "stream write failed");
    EXPECT_TRUE (writer.hasFailed());
    // The failure is sticky: later writes are refused whatever their size.
    EXPECT_THROW (writer.addProperty (P3, true), tarn::SerializationIoError);
    EXPECT_THROW (writer.close(), tarn::SerializationIoError);

    FailingOutputStream tiny (2, true);
    EXPECT_THROW (tarn::createRootWriter (tiny), tarn::SerializationIoError);
}

TEST (TarnWriter, aStreamThatCannotSeekFailsTheCloseInsteadOfLeavingWrongSizes)
{
    FailingOutputStream out (1 << 20, false);
    auto writer = tarn::createRootWriter (out);

    {
        auto child = writer.addObject (A);
        child.addProperty (P1, 1);
    } // the child's size cannot be patched: recorded in the parent

    EXPECT_TRUE (writer.hasFailed());
    // The error reported here is the recorded seek failure of the child, whose destruction did not
    // throw it.
    EXPECT_EQ (messageOf<tarn::SerializationIoError> ([&] { writer.addProperty (P2, 2); }), "stream seek failed");
    EXPECT_THROW (writer.close(), tarn::SerializationIoError);

    // The same stream refuses the size patch of a dictionary at once.
    FailingOutputStream out2 (1 << 20, false);
    auto writer2 = tarn::createRootWriter (out2);
    // A dictionary patches its size within the call itself, so the error reaches the caller
    // directly.
    EXPECT_THROW (writer2.addDictionary (A, [] (detail::FieldWriter&) {}, 0), tarn::SerializationIoError);
    EXPECT_THROW (writer2.close(), tarn::SerializationIoError);
}

TEST (TarnWriter, aSuccessfulCloseLeavesAReadableStream)
{
    juce::MemoryOutputStream out;
    auto writer = tarn::createRootWriter (out);
    writer.addProperty (P1, 42);
    writer.close();
    EXPECT_FALSE (writer.hasFailed());
    EXPECT_NO_THROW (writer.close()); // closing twice does nothing more

    // close() has already patched the sizes, so the bytes are complete while the writer still
    // exists.
    OpenStream open (bytesOf (out));
    EXPECT_EQ (open.reader.getProperty (P1, 0), 42);
}
