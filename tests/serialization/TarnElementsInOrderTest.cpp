/*
 * Compares two ways of asking for the same four elements: through ElementsInOrder and through the
 * reader's own lookups. Streams are put together from small write functions in varied orders, read
 * runs one of the two ways over a stream and collects values and fault in an Answers, and the test
 * demands equal results. Whether the stored order could be used is checked separately, since it
 * must not change any answer.
 */
#include "TarnTestSupport.h"

#include <functional>
#include <vector>

// An object's elements asked for by id through ElementsInOrder: read once in the stored
// order when the object holds exactly those elements, else looked up as asked for. The
// answers and the faults must be the reader's own either way.

using namespace tarntest;

namespace
{
constexpr std::array<std::uint32_t, 4> storedIds { 1, 2, 3, 4 };
using Elements = tarn::ElementsInOrder<storedIds>;

struct Answers
{
    bool inOrder = false;
    std::uint8_t a = 0;
    std::int32_t b = 0;
    std::vector<std::uint8_t> entries;
    std::uint8_t child = 0;
    std::string error;

    bool operator== (const Answers& other) const
    {
        // inOrder is left out, as it tells how the elements were reached and not what was read;
        // the test checks it against each case.
        return a == other.a && b == other.b && entries == other.entries && child == other.child && error == other.error;
    }
};

/** The four elements through ElementsInOrder, or through the reader's own lookups. */
Answers read (const Bytes& stream, bool throughElements)
{
    Answers answers;
    OpenStream open (stream);
    const auto& reader = open.reader;
    const Elements elements (reader);
    // Taken before the first element is asked for; it depends on the stored ids, not on the later
    // calls.
    answers.inOrder = elements.readInOrder();

    // Runs once per dictionary entry and appends, so entries holds the values in the order in
    // which they were visited.
    const auto readEntry = [&answers] (const tarn::Reader::FieldGetter& fields) { answers.entries.push_back (fields.getProperty (9, std::uint8_t { 0 })); };

    // A fault ends the sequence but keeps what was read before it. Equal Answers therefore also
    // mean that both ways failed at the same step; without a fault the text is "no exception".
    answers.error = messageOf<tarn::SerializationError> ([&]
    {
        // The fallbacks 7 and -1 differ from the written 3 and 1000, so a fallback cannot pass for
        // a stored value.
        answers.a = throughElements ? elements.property (1, std::uint8_t { 7 }) : reader.getProperty (1, std::uint8_t { 7 });
        answers.b = throughElements ? elements.property (2, std::int32_t { -1 }) : reader.getProperty (2, std::int32_t { -1 });

        if (throughElements)
            elements.dictionary (3, readEntry);
        else
            reader.getDictionary (3, readEntry);

        const auto child = throughElements ? elements.object (4) : reader.getObject (4);
        answers.child = child.getProperty (5, std::uint8_t { 0 });
    });

    return answers;
}

using Write = std::function<void (tarn::Writer<>&)>;

const Write a = [] (auto& w) { w.addProperty (1, (std::uint8_t) 3); };
const Write b = [] (auto& w) { w.addProperty (2, (std::int32_t) 1000); };
const Write bAsText = [] (auto& w) { w.addProperty (2, juce::String ("text")); };
const Write dictionary = [] (auto& w)
{
    // Writes two entries whose field 9 holds 10 + i, giving 10 and 11.
    w.addDictionary (3, [] (std::size_t i, tarn::SerializationV2Detail::FieldWriter& f) { f.addField (9, (std::uint8_t) (10 + i)); }, 2);
};
// Has the dictionary's id but is a property, so asking for it as a dictionary must fail.
const Write dictionaryAsProperty = [] (auto& w) { w.addProperty (3, (std::uint8_t) 1); };
const Write object = [] (auto& w) { w.addObject (4).addProperty (5, (std::uint8_t) 8); };
const Write other = [] (auto& w) { w.addProperty (6, (std::uint8_t) 1); };

/** A stream whose root holds the elements in the order given. */
Bytes streamOf (const std::vector<Write>& elements)
{
    return writeStream ([&elements] (auto& w)
    {
        for (const auto& element : elements)
            element (w);
    });
}
}

TEST (TarnElementsInOrder, answersAsTheLookupsWhateverTheOrder)
{
    struct Case
    {
        const char* name;
        Bytes stream;
        bool inOrder;
    };

    // The flag follows the ids alone: elements of another type still count as in order, while a
    // swap, a gap or one extra element at the end does not. The checks after the loop pick cases
    // by index, so the order of this list matters.
    const std::vector<Case> cases {
        { "as stored", streamOf ({ a, b, dictionary, object }), true },
        { "two swapped", streamOf ({ b, a, dictionary, object }), false },
        { "one of another type", streamOf ({ a, bAsText, dictionary, object }), true },
        { "one missing", streamOf ({ a, dictionary, object }), false },
        { "another after them", streamOf ({ a, b, dictionary, object, other }), false },
        { "the dictionary a property", streamOf ({ a, b, dictionaryAsProperty, object }), true },
        { "no object", streamOf ({ a, b, dictionary }), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto through = read (c.stream, true);
        EXPECT_EQ (through.inOrder, c.inOrder);
        EXPECT_EQ (through, read (c.stream, false));
    }

    // Equality of the two ways would also hold if both were wrong alike, so one good stream and
    // the two faults are compared with fixed values.
    const auto stored = read (cases[0].stream, true);
    EXPECT_EQ (stored.a, 3);
    EXPECT_EQ (stored.b, 1000);
    EXPECT_EQ (stored.entries, (std::vector<std::uint8_t> { 10, 11 }));
    EXPECT_EQ (stored.child, 8);
    EXPECT_EQ (stored.error, "no exception");
    EXPECT_EQ (read (cases[5].stream, true).error, "element type error");
    EXPECT_EQ (read (cases[6].stream, true).error, "element not found");
}
