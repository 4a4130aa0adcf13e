// Overwriting copies of secrets before their memory is given back.
//
// A pass phrase or a protected value reaches the host inside a call's
// arguments and may leave it inside an answer; the vault keeps its own copies
// in guarded memory, and every other copy that the host owns is overwritten
// with zeros before it is freed, so that freed memory does not keep it.
//
//   Wipe(call.args);            // every text and number inside, then null
//   ReserveWiping(body, size);  // a growing buffer leaves no old copy behind
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace corvalinde {

// Overwrites the bytes of `text` with zeros, empties it and gives its
// memory back.
void Wipe(std::string& text);

// Overwrites every text and number inside `value` (objects' keys included)
// and leaves null.
void Wipe(nlohmann::json& value);

// Makes room for at least `capacity` bytes in `buffer` (at least doubling it
// when it must move), wiping the storage it leaves.
void ReserveWiping(std::string& buffer, size_t capacity);

}  // namespace corvalinde
