// Binding of bridge values to statement parameters and reading rows back.
#include "platform/services/sql/sql_values.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace corvalinde::sql {

namespace {

// Index into `values` of parameter `i` (1-based): "$N" names its own index,
// anything else counts by position.
size_t ValueIndex(sqlite3_stmt* stmt, int i) {
  // SQLite returns null for a bare "?" and includes the prefix in other names. A "?5" therefore
  // fails the '$' test and takes its value by position, which SQLite has already set to 5.
  const char* name = sqlite3_bind_parameter_name(stmt, i);
  if (name != nullptr && name[0] == '$') {
    char* end = nullptr;
    const unsigned long n = std::strtoul(name + 1, &end, 10);
    // SQLite numbers named parameters by first appearance, so in "SELECT $2, $1" parameter 1 is
    // "$2" and must read values[1]. A name such as "$0" or "$id" is no usable number and falls
    // through to its position.
    if (end != name + 1 && *end == '\0' && n > 0) return n - 1;
  }
  return static_cast<size_t>(i - 1);
}

std::string PlaceholderName(sqlite3_stmt* stmt, int i) {
  const char* name = sqlite3_bind_parameter_name(stmt, i);
  return name != nullptr ? std::string(name) : "?" + std::to_string(i);
}

int BindOne(sqlite3_stmt* stmt, int i, const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return sqlite3_bind_null(stmt, i);
    case json::value_t::boolean:
      return sqlite3_bind_int(stmt, i, v.get<bool>() ? 1 : 0);
    case json::value_t::number_integer:
      return sqlite3_bind_int64(stmt, i, v.get<int64_t>());
    // The JSON parser stores non-negative integers as unsigned, so a plain 5 arrives here. Values
    // above the int64 maximum become a double and may lose their low digits.
    case json::value_t::number_unsigned: {
      const auto u = v.get<uint64_t>();
      if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return sqlite3_bind_int64(stmt, i, static_cast<int64_t>(u));
      }
      return sqlite3_bind_double(stmt, i, static_cast<double>(u));
    }
    case json::value_t::number_float: {
      // 3.0 is bound as integer 3 and 2.5 as a double. NaN fails the equality and infinity fails
      // the range test, so neither reaches the cast, which would be undefined for them.
      const double d = v.get<double>();
      // 2^63 is exactly representable; anything below it converts safely.
      if (std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
        return sqlite3_bind_int64(stmt, i, static_cast<int64_t>(d));
      }
      return sqlite3_bind_double(stmt, i, d);
    }
    case json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      // SQLITE_TRANSIENT makes SQLite copy the text, so the JSON value need not outlive this call.
      return sqlite3_bind_text64(stmt, i, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    default:
      // This code doubles as a signal to BindValues, which turns it into a message naming the
      // placeholder.
      return SQLITE_MISMATCH;
  }
}

}  // namespace

Status BindValues(sqlite3_stmt* stmt, const json& values) {
  // This is the highest parameter number, not the number of placeholders: a repeated "$1" counts
  // once, while a lone "?5" gives 5 and so needs five values.
  const int count = sqlite3_bind_parameter_count(stmt);
  for (int i = 1; i <= count; ++i) {
    const size_t index = ValueIndex(stmt, i);
    // Surplus values are ignored; only a missing one is an error.
    if (index >= values.size()) {
      return Status::Error("missing value for placeholder " + PlaceholderName(stmt, i));
    }
    const int rc = BindOne(stmt, i, values[index]);
    if (rc == SQLITE_MISMATCH) {
      return Status::Error("unsupported value for placeholder " + PlaceholderName(stmt, i) +
                           ": expected null, a boolean, a number or a text");
    }
    // SQLite refuses to bind to a statement that has been stepped and not reset, and that refusal
    // surfaces here.
    if (rc != SQLITE_OK) return Status::Error(sqlite3_errmsg(sqlite3_db_handle(stmt)));
  }
  return Status::Ok();
}

json ReadRow(sqlite3_stmt* stmt) {
  // Valid only after a step that returned a row, and before the next step or reset.
  json row = json::object();
  const int columns = sqlite3_column_count(stmt);
  for (int c = 0; c < columns; ++c) {
    const char* name = sqlite3_column_name(stmt, c);
    json& cell = row[name != nullptr ? name : ""];
    // The type belongs to this row's value, not to the column's declaration, so it may differ
    // between rows. It is read before any accessor that could convert the value.
    switch (sqlite3_column_type(stmt, c)) {
      case SQLITE_INTEGER:
        cell = static_cast<int64_t>(sqlite3_column_int64(stmt, c));
        break;
      case SQLITE_FLOAT:
        cell = sqlite3_column_double(stmt, c);
        break;
      case SQLITE_TEXT: {
        // The text is fetched before its byte count, so that the count describes the UTF-8 form.
        // Passing the length keeps embedded zero bytes.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
        cell = std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
        break;
      }
      case SQLITE_BLOB: {
        // A zero-length blob gives a null pointer and size 0; the loop then does nothing and the
        // cell stays an empty array, distinct from null.
        const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, c));
        const int size = sqlite3_column_bytes(stmt, c);
        cell = json::array();
        for (int b = 0; b < size; ++b) cell.push_back(data[b]);
        break;
      }
      default:
        cell = nullptr;
    }
  }
  return row;
}

}  // namespace corvalinde::sql
