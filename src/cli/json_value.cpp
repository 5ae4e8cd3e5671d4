/*
 * Produces the compact text of a json::Value. append_compact visits the variant and recurses into
 * arrays and objects without writing any white space, while append_string escapes strings byte by
 * byte. Object members come out in their stored order, with any duplicates kept. Both signed and
 * unsigned 64-bit numbers go through std::to_chars.
 */
#include "cli/json_value.hpp"

#include <charconv>

namespace cli::json {

namespace {

template <class N>
void append_number(N n, std::string& out) {
    // The longest 64-bit integer text is 20 digits, or 19 digits plus a minus sign, so 24 bytes
    // always suffice.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    (void)ec;  // 24 bytes hold every 64-bit integer
    out.append(buf, end);
}

void append_compact(const Value& value, std::string& out) {
    struct Visitor {
        std::string& out;
        void operator()(std::nullptr_t) const { out += "null"; }
        void operator()(bool b) const { out += b ? "true" : "false"; }
        void operator()(std::int64_t n) const { append_number(n, out); }
        void operator()(std::uint64_t n) const { append_number(n, out); }
        void operator()(const std::string& s) const { append_string(s, out); }
        void operator()(const Array& a) const {
            out += '[';
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (i) out += ',';
                append_compact(a[i], out);
            }
            out += ']';
        }
        void operator()(const Object& o) const {
            out += '{';
            for (std::size_t i = 0; i < o.size(); ++i) {
                if (i) out += ',';
                append_string(o[i].first, out);
                out += ':';
                append_compact(o[i].second, out);
            }
            out += '}';
        }
    };
    // Each alternative of the variant has its own overload, so every kind of value is written by
    // exactly one branch.
    std::visit(Visitor{out}, value.data());
}

}  // namespace

void append_string(std::string_view text, std::string& out) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    for (char ch : text) {
        // Casting to unsigned keeps bytes of 0x80 and above from turning negative and being caught
        // by c < 0x20; they pass through unchanged, so multi-byte UTF-8 survives as is.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case 0x08: out += "\\b"; break;
            case 0x09: out += "\\t"; break;
            case 0x0a: out += "\\n"; break;
            case 0x0c: out += "\\f"; break;
            case 0x0d: out += "\\r"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += HEX[c >> 4];
                    out += HEX[c & 0xf];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

std::string compact(const Value& value) {
    std::string out;
    append_compact(value, out);
    return out;
}

}  // namespace cli::json
