#pragma once

// The standard binary method codec.
//
// Value encoding: one type byte, then the payload, all little-endian.
//
//   0 null   1 true   2 false   3 int32   4 int64   6 float64
//   7 UTF-8 string   8 Uint8 list   9 Int32 list   10 Int64 list
//   11 Float64 list   12 list   13 map   14 Float32 list
//
// Sizes (string bytes, element and entry counts) are one byte below 254,
// byte 254 and a uint16 up to 0xffff, or byte 255 and a uint32 beyond.
// Float64 values and the elements of the numeric lists are aligned to their
// element size (8 or 4), counted from the start of the whole message, with
// the padding written after the size. Integers are written in the smallest
// form that holds them.
//
// A method call is the method name (a string value) followed by the argument.
// A reply envelope is byte 0 and the result, or byte 1, the error code
// (string), the message (string or null) and the details; zero bytes mean
// "not implemented".
//
// Error style: the encoders throw EncodeError and the decoders throw
// DecodeError; nothing else, short of std::bad_alloc. The decoders read only
// inside the given bytes, never allocate more than the input can describe,
// limit nesting to kMaxNestingDepth lists and maps, and reject anything left
// over after the message.

#include "channels/method_call.h"
#include "channels/method_result.h"
#include "channels/value.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace lumivo::channels {

// Deepest accepted nesting of lists and maps: a list of 64 nested lists
// decodes, one more level does not. Encoding enforces the same limit, so what
// encodes also decodes.
inline constexpr std::size_t kMaxNestingDepth = 64;

namespace wire {
inline constexpr std::uint8_t kNull = 0;
inline constexpr std::uint8_t kTrue = 1;
inline constexpr std::uint8_t kFalse = 2;
inline constexpr std::uint8_t kInt32 = 3;
inline constexpr std::uint8_t kInt64 = 4;
inline constexpr std::uint8_t kFloat64 = 6;
inline constexpr std::uint8_t kString = 7;
inline constexpr std::uint8_t kUint8List = 8;
inline constexpr std::uint8_t kInt32List = 9;
inline constexpr std::uint8_t kInt64List = 10;
inline constexpr std::uint8_t kFloat64List = 11;
inline constexpr std::uint8_t kList = 12;
inline constexpr std::uint8_t kMap = 13;
inline constexpr std::uint8_t kFloat32List = 14;

inline constexpr std::uint8_t kEnvelopeSuccess = 0;
inline constexpr std::uint8_t kEnvelopeError = 1;
} // namespace wire

// Bytes that are not a valid message. offset() is where in the message the
// problem was found.
class DecodeError : public std::runtime_error {
public:
    DecodeError(const std::string& reason, std::size_t offset);
    std::size_t offset() const { return _offset; }

private:
    std::size_t _offset;
};

// A value the wire format cannot carry: a string that is not valid UTF-8, a
// size beyond 32 bits, or nesting deeper than kMaxNestingDepth.
class EncodeError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// One value; the bytes must hold exactly one value.
Bytes encodeValue(const Value& value);
Value decodeValue(std::span<const std::uint8_t> bytes);

// A method call.
Bytes encodeMethodCall(const MethodCall& call);
MethodCall decodeMethodCall(std::span<const std::uint8_t> bytes);

// Reply envelopes.
Bytes encodeSuccessEnvelope(const Value& result);
Bytes encodeErrorEnvelope(const MethodError& error);
// Success, error, or zero bytes for not implemented.
Bytes encodeReplyEnvelope(const MethodResult& result);
// Zero bytes decode as not implemented.
MethodResult decodeReplyEnvelope(std::span<const std::uint8_t> bytes);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing beyond U+10FFFF).
bool isValidUtf8(std::string_view text);

} // namespace lumivo::channels
