// A small JSON value model: what the reports serialise records into, and
// the compact text of a value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace cli::json {

class Value;

// Members in the record's order (not sorted, duplicates not checked).
using Object = std::vector<std::pair<std::string, Value>>;
using Array = std::vector<Value>;

class Value {
public:
    using Data = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, std::string, Array, Object>;

    Value() : data_(nullptr) {}
    Value(std::nullptr_t) : data_(nullptr) {}
    Value(bool b) : data_(b) {}
    Value(std::int64_t n) : data_(n) {}
    Value(std::int32_t n) : data_(static_cast<std::int64_t>(n)) {}
    Value(std::uint64_t n) : data_(n) {}
    Value(std::uint32_t n) : data_(static_cast<std::uint64_t>(n)) {}
    Value(std::uint8_t n) : data_(static_cast<std::uint64_t>(n)) {}
    Value(std::string s) : data_(std::move(s)) {}
    Value(std::string_view s) : data_(std::string(s)) {}
    Value(const char* s) : data_(std::string(s)) {}
    Value(Array a) : data_(std::move(a)) {}
    Value(Object o) : data_(std::move(o)) {}

    // An object with the single member `name` (an enumeration variant with data).
    static Value tagged(std::string_view name, Value inner) {
        Object o;
        o.emplace_back(std::string(name), std::move(inner));
        return Value(std::move(o));
    }

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(data_); }
    bool is_number() const {
        return std::holds_alternative<std::int64_t>(data_) || std::holds_alternative<std::uint64_t>(data_);
    }
    const std::string* as_string() const { return std::get_if<std::string>(&data_); }
    const Object* as_object() const { return std::get_if<Object>(&data_); }
    const Array* as_array() const { return std::get_if<Array>(&data_); }
    const Data& data() const { return data_; }

    bool operator==(const Value&) const = default;

private:
    Data data_;
};

// Appends `text` as a JSON string: quotes, \" and \\, \b \t \n \f \r, other
// characters below U+0020 as \u00xx, everything else unchanged.
void append_string(std::string_view text, std::string& out);

// The compact JSON text of a value: no white space at all.
std::string compact(const Value& value);

}  // namespace cli::json
