// Conversions between the JSON values of the bridge and SQLite.
//
// Parameters: null, boolean (bound as 0/1), integral number (int64), other
// number (double), text. Row values come back as JSON: integer, real, text,
// null; a blob becomes an array of byte values (0-255).
#pragma once

#include <sqlite3.h>

#include <string>

#include "platform/bridge/call.h"
#include "platform/common/result.h"

namespace corvalinde::sql {

// Binds every parameter of `stmt` from `values`. "$N" takes values[N-1]; a
// bare "?" takes the value at its position. Fails, binding nothing further,
// when a placeholder has no value or a value is an array or object.
Status BindValues(sqlite3_stmt* stmt, const json& values);

// The current row of `stmt` as an object from column name to value; a later
// column of the same name replaces an earlier one.
json ReadRow(sqlite3_stmt* stmt);

}  // namespace corvalinde::sql
