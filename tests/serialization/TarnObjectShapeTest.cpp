#include "TarnTestSupport.h"

#include <vector>

// An object's shape, taken from one written object: an object with the same element headers
// (values, and the sizes of the elements named variable, aside) is read from the shape and
// must give exactly what a read in order gives; any other object is refused, and a read in
// order then decides.

using namespace tarntest;
namespace detail = tarn::SerializationV2Detail;

namespace
{
constexpr std::uint32_t small = 1, wide = 2, child = 3, name = 4, speed = 5, list = 6, flag = 7;
const std::vector<std::uint32_t> ids { small, wide, child, name, speed, list, flag };
const std::vector<std::uint32_t> variable { name, list };

/** An object of the seven elements: `name` and `list` may be of any size. The writer stores
    an integer in the fewest bytes that hold it, so b's width (and so its header) follows its
    value. */
Bytes objectStream (std::uint8_t a, std::int64_t b, const juce::String& text, int listLength, bool f = true)
{
    return writeStream ([&] (auto& w)
    {
        w.addProperty (small, a);
        w.addProperty (wide, b);
        w.addObject (child).addProperty (0x99, a);
        w.addProperty (name, text);
        w.addProperty (speed, 1.5 + a);

        {
            auto inner = w.addObject (list);

            for (int i = 0; i < listLength; ++i)
                inner.addProperty ((std::uint32_t) (100 + i), (std::uint8_t) i);
        }

        w.addProperty (flag, f);
    });
}

const detail::ObjectShape& exampleShape()
{
    static const auto shape = []
    {
        OpenStream open (objectStream (1, 2, "x", 1));
        return open.reader.shapeOf (ids, variable);
    }();

    return shape;
}

bool sameItem (const detail::ItemDescriptor& a, const detail::ItemDescriptor& b)
{
    return a.found == b.found && a.header.id == b.header.id && a.header.type == b.header.type && a.tag == b.tag
        && a.payloadSize == b.payloadSize && a.payloadPosition == b.payloadPosition;
}

struct Reading
{
    bool inShape = false, inOrder = false, sameItems = false;
};

/** The root payload [start, end) of bytes read from the shape and in order. */
Reading readBoth (const detail::ObjectShape& shape, const Bytes& bytes, juce::int64 start, juce::int64 end)
{
    std::vector<detail::ItemDescriptor> fromShape (ids.size()), inOrder (ids.size());
    Reading r;
    r.inShape = detail::matchObjectShape (shape, bytes.data(), start, end, fromShape);
    const detail::ImmediateReaderBackend backend (detail::ReaderBytes { bytes.data(), {} }, start, (std::uint64_t) (end - start));
    r.inOrder = backend.readInOrder (ids, inOrder);
    r.sameItems = std::equal (fromShape.begin(), fromShape.end(), inOrder.begin(), sameItem);
    return r;
}

Reading readBoth (const Bytes& stream)
{
    return readBoth (exampleShape(), stream, 18, (juce::int64) stream.size());
}
}

TEST (TarnObjectShape, objectsOfTheShapeReadAsInOrderWhateverTheirValues)
{
    ASSERT_TRUE (exampleShape().isValid());

    struct Case
    {
        const char* name;
        Bytes stream;
        bool inShape;
    };

    const std::vector<Case> cases {
        { "the example", objectStream (1, 2, "x", 1), true },
        { "other values", objectStream (200, -5, "y", 1, false), true },
        { "longer and shorter variable elements", objectStream (3, 4, "a longer name", 0), true },
        { "variable elements of another header length", objectStream (3, 4, juce::String::repeatedString ("n", 300), 40), true },
        { "an integer of another width", objectStream (1, 300, "x", 1), false },
        { "a child of other content", writeStream ([] (auto& w)
          {
              w.addProperty (small, (std::uint8_t) 1);
              w.addProperty (wide, (std::int64_t) 2);

              {
                  auto inner = w.addObject (child);
                  inner.addProperty (0x99, (std::uint8_t) 1);
                  inner.addProperty (0x9a, (std::uint8_t) 1);
              }

              w.addProperty (name, juce::String ("x"));
              w.addProperty (speed, 2.5);
              w.addObject (list);
              w.addProperty (flag, true);
          }), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = readBoth (c.stream);
        EXPECT_EQ (r.inShape, c.inShape);
        EXPECT_TRUE (r.inOrder) << "every case holds the seven elements in order";

        EXPECT_TRUE (! r.inShape || r.sameItems);
    }
}

TEST (TarnObjectShape, anyChangedHeaderByteOrLengthIsRefused)
{
    // Every byte of the payload changed in turn: the shape must refuse each change to a
    // fixed element's header, and whatever it accepts must read as in order reads it.
    const auto stream = objectStream (9, 100, "some name", 3);
    ASSERT_TRUE (readBoth (stream).inShape);
    const auto end = (juce::int64) stream.size();
    std::vector<detail::ItemDescriptor> items (ids.size());
    const detail::ImmediateReaderBackend backend (detail::ReaderBytes { stream.data(), {} }, 18, (std::uint64_t) (end - 18));
    ASSERT_TRUE (backend.readInOrder (ids, items));

    std::vector<bool> fixedHeaderByte (stream.size(), false);
    juce::int64 headerStart = 18;

    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        if (std::find (variable.begin(), variable.end(), ids[i]) == variable.end())
            for (auto b = headerStart; b < items[i].payloadPosition; ++b)
                fixedHeaderByte[(std::size_t) b] = true;

        headerStart = items[i].payloadPosition + (juce::int64) items[i].payloadSize;
    }

    int refused = 0;

    for (std::size_t at = 18; at < stream.size(); ++at)
    {
        for (const std::uint8_t change : { 0x01, 0x80 })
        {
            auto changed = stream;
            changed[at] ^= change;
            const auto r = readBoth (changed);

            EXPECT_FALSE (fixedHeaderByte[at] && r.inShape) << "byte " << at;
            EXPECT_TRUE (! r.inShape || (r.inOrder && r.sameItems)) << "byte " << at;
            refused += r.inShape ? 0 : 1;
        }
    }

    EXPECT_GT (refused, 0);

    // A payload one byte short, or one byte longer (with a byte to spare after it).
    auto longer = stream;
    longer.push_back (0);
    EXPECT_FALSE (readBoth (exampleShape(), stream, 18, end - 1).inShape);
    EXPECT_FALSE (readBoth (exampleShape(), longer, 18, end + 1).inShape);
    EXPECT_TRUE (readBoth (exampleShape(), longer, 18, end).inShape);
}

TEST (TarnObjectShape, aShapeThatCannotBeTakenMatchesNothing)
{
    const auto stream = objectStream (1, 2, "x", 1);
    OpenStream open (stream);

    // The ids out of stored order, and more ids than a shape holds.
    auto reordered = ids;
    std::swap (reordered[1], reordered[2]);
    const auto outOfOrder = open.reader.shapeOf (reordered, variable);
    const std::vector<std::uint32_t> many (detail::ObjectShape::maxElements + 1, small);
    const auto tooMany = open.reader.shapeOf (many, {});

    for (const auto* shape : { &outOfOrder, &tooMany })
    {
        EXPECT_FALSE (shape->isValid());
        EXPECT_FALSE (readBoth (*shape, stream, 18, (juce::int64) stream.size()).inShape);
    }

    const detail::ObjectShape none;
    EXPECT_FALSE (readBoth (none, stream, 18, (juce::int64) stream.size()).inShape);
}
