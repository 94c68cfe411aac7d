#pragma once

#include <stdexcept>

namespace tarn
{

/** Base of every error of the object format library. `what()` gives the message.

    The readers raise these for damaged or foreign input; the load boundary (state
    chunk, preset files, remix slots) catches them and falls back or reports.
*/
class SerializationError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/** "wrong format structure": a stream that is not in the format or whose structure is
    damaged (magic, root header, checksums, sizes that do not fit their parent). */
class SerializationFormatError : public SerializationError
{
public:
    SerializationFormatError() : SerializationError ("wrong format structure") {}
};

/** "element type error": an element of another type than the operation needs, an
    unknown element type byte, or one of the value adapters' messages
    ("wrong property size", "reading compressed as uncompressed", ...). */
class SerializationElementTypeError : public SerializationError
{
public:
    SerializationElementTypeError() : SerializationError ("element type error") {}
    explicit SerializationElementTypeError (const char* message) : SerializationError (message) {}
};

/** "wrong element id": an element id path of count 0 (or one the operation cannot take). */
class SerializationElementIdError : public SerializationError
{
public:
    SerializationElementIdError() : SerializationError ("wrong element id") {}
};

/** "element not found": a required object, dictionary or structured-data element, or a
    property to update, is missing. */
class SerializationElementNotFoundError : public SerializationError
{
public:
    SerializationElementNotFoundError() : SerializationError ("element not found") {}
};

/** The output stream refused a write or a seek, or a file could not be read or replaced.
    The writer raises it instead of counting a failed write as success. */
class SerializationIoError : public SerializationError
{
public:
    SerializationIoError() : SerializationError ("stream write failed") {}
    explicit SerializationIoError (const char* message) : SerializationError (message) {}
};

} // namespace tarn
