#pragma once

// The value types of the channels by name only, for headers that declare functions over
// them without needing their definitions (and for Qt's moc, which cannot read value.h).

#include <map>

namespace lumivo::channels {
class Value;
using ValueMap = std::map<Value, Value>;
} // namespace lumivo::channels
