// The arguments of a command as its table row declares them: a signature text such as
// "provider: string, skipLocalPrepareEvent?: boolean", one entry per argument in the order the
// entry decodes them. The same text is what the front-end bindings are generated from.
//
// Types: string, uuid, boolean, u32, u64, f32, f64, string[], u8[], and the name of a record or
// enumeration that the owning subsystem reads (ShortcutMode, NotePayload[]). A "?" after the key
// makes the argument optional: a missing key or null gives an absent value.
#pragma once

#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace murmurpad::commands {

// kUuid: a text holding a UUID (uuid_text.hpp), decoded to its lower-case hyphenated form.
enum class ArgKind { kText, kUuid, kFlag, kU32, kU64, kF32, kF64, kTextList, kByteList, kRecord };

struct ArgSpec {
  std::string_view key;  // the camelCase key in the request's JSON object
  ArgKind kind;
  bool optional;
  std::string_view type;  // the type as written, e.g. "string" or "TriggerSettings"
};

// The arguments of `signature` (empty for an argument-less command), or what is wrong with it.
Result<std::vector<ArgSpec>> parse_signature(std::string_view signature);

}  // namespace murmurpad::commands
