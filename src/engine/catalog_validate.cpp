// Start-up proof that the catalog is consistent and reaches no protected
// location. Pure: reads only the table and the deny list it is given.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog.hpp"

namespace engine::catalog {

namespace {

using std::string_view;
using Components = std::vector<string_view>;
using Kind = RootPick::Kind;

// The message templates; each {} takes one value, left to right.
constexpr string_view MSG_R0 = "[규칙 0] 금지 접두사 {} 가 ASCII 의 깨끗한 상대 경로가 아니다";
// Each template has as many "{}" slots as the values its call site passes to fill, in the same
// order; a message with a missing value would show a literal "{}".
constexpr string_view MSG_R1A = "[규칙 1] {}: 표에 {}번 있다(정확히 한 번이어야 한다)";
constexpr string_view MSG_R1B = "[규칙 1] 표의 순서가 CategoryId::ALL 과 다르다";
constexpr string_view MSG_R2A = "[규칙 2] {}: 루트가 {}개다(1~255개여야 한다)";
constexpr string_view MSG_R2B = "[규칙 2] {}: 루트 {} 가 깨끗한 상대 경로가 아니다";
constexpr string_view MSG_R3A = "[규칙 3] {}: 루트 {} 의 Only 가 비어 있다";
constexpr string_view MSG_R3B = "[규칙 3] {}: Only 이름 {} 가 ASCII 단일 구성 요소가 아니다";
constexpr string_view MSG_R3C = "[규칙 3] {}: 건너뜀 이름 {} 가 비어 있거나 ASCII 가 아니다";
constexpr string_view MSG_R8 = "[규칙 8] {}: title 또는 note 가 비어 있다";
constexpr string_view MSG_R4A = "[규칙 4] {}: Only 이름 {} 가 {} 와 {} 에서 겹친다";
constexpr string_view MSG_R4B = "[규칙 4] {}: All/Rest 루트가 {}개다(많아야 하나)";
constexpr string_view MSG_R4C = "[규칙 4] {}: {} 의 Only 이름 {} 가 {} 의 skip_names 에 없다";
constexpr string_view MSG_R5 = "[규칙 5] {} 의 루트 {} 가 {} 의 루트 {} 로 가는 {} 를 고른다";
constexpr string_view MSG_R6A = "[규칙 6] {}: 루트 {} 가 금지 접두사 {} 와 같거나 그 아래다";
constexpr string_view MSG_R6B = "[규칙 6] {}: 루트 {} 가 금지 접두사 {} 로 가는 {} 를 고른다";
constexpr string_view MSG_R6C = "[규칙 6] {}: Only 대상 {}/{} 가 금지 접두사와 접두 관계다";
constexpr string_view MSG_R7A = "[규칙 7] {}: 안내 명령이 비어 있다";
constexpr string_view MSG_R7B = "[규칙 7] {}: 안내 범주의 루트 {} 가 Only 가 아니다";
constexpr string_view MSG_R7C = "[규칙 7] {}: 안내 대상 {}/{} 가 금지 접두사에 없다";

// ---- text helpers -------------------------------------------------------

struct Decoded {
    // Any code point that is not -1 was fully checked, so callers treat a negative value as "show
    // or reject this one byte".
    std::int32_t cp;  // -1 for a byte that starts no valid UTF-8 sequence
    std::size_t len;
};

// A UTF-8 continuation byte has the bit pattern 10xxxxxx.
bool is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }

// One character of `s` at byte `i` (strict UTF-8: no overlong forms,
// surrogates or values above U+10FFFF).
Decoded decode(string_view s, std::size_t i) {
    // Reads bytes as unsigned so that comparisons against 0x80 and above work whatever the
    // signedness of char.
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = at(i);
    if (b < 0x80) return {b, 1};
    std::size_t need = 0;
    std::int32_t cp = 0;
    // Narrowing only the second byte's range rejects overlong forms (E0 needs A0 or more, F0 needs
    // 90 or more), surrogates (ED allows at most 9F) and values past U+10FFFF (F4 allows at most
    // 8F).
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 are not accepted as lead bytes because they could only start overlong two-byte
    // forms.
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        cp = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        cp = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return {-1, 1};
    }
    // The last byte of the sequence sits at i + need, so it must be below s.size(); a sequence cut
    // off at the end of the string is one bad byte.
    if (i + need >= s.size()) return {-1, 1};
    for (std::size_t k = 1; k <= need; ++k) {
        const unsigned char c = at(i + k);
        // On any failure only the lead byte is consumed, so the caller resumes at the next byte
        // and each bad byte is handled on its own.
        if (!is_cont(c) || (k == 1 && (c < lo || c > hi))) return {-1, 1};
        // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9 with a length of 2.
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, need + 1};
}

// Tab to carriage return, space, NEL, no-break space and the other Unicode spacing and line or
// paragraph separators.
bool is_unicode_space(std::int32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// Empty once white space is trimmed from both ends.
bool is_blank(string_view text) {
    // An empty string passes through the loop untouched and counts as blank.
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode(text, i);
        // A byte that is not valid UTF-8 makes the text non-blank rather than being skipped.
        if (d.cp < 0 || !is_unicode_space(d.cp)) return false;
        i += d.len;
    }
    return true;
}

// Characters that would not show, or would rearrange the text around them.
bool is_unprintable(std::int32_t cp) {
    // C0 and C1 controls, DEL, soft hyphen, zero-width and direction-control characters, the byte
    // order mark, noncharacters FFFE and FFFF, and tag characters.
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD || cp == 0x061C || cp == 0x180E ||
           (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) ||
           (cp >= 0x2066 && cp <= 0x206F) || cp == 0xFEFF || (cp >= 0xFFF9 && cp <= 0xFFFB) || cp == 0xFFFE ||
           cp == 0xFFFF || cp == 0xE0001 || (cp >= 0xE0020 && cp <= 0xE007F);
}

// Writes `v` in lowercase hex, padded with leading zeros to at least `min_digits`; eight slots
// cover every 32-bit value.
void push_hex(std::string& out, std::uint32_t v, int min_digits) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    char buf[8];
    int n = 0;
    // Digits are produced lowest first and then copied out in reverse; for example 0x7 with a
    // minimum of 2 becomes "07".
    do {
        buf[n++] = DIGITS[v & 0xF];
        v >>= 4;
    } while (v != 0 || n < min_digits);
    while (n > 0) out.push_back(buf[--n]);
}

// A path or name between double quotes, with its quotes, backslashes and
// unprintable characters escaped. Bytes that are not UTF-8 show as \xNN.
std::string quoted(string_view text) {
    // Each character is escaped at most once, so the result can be read back as the exact bytes of
    // the entry.
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode(text, i);
        // A byte that is not valid UTF-8 is shown alone, since decode consumed only one byte; for
        // example FF becomes \xff.
        if (d.cp < 0) {
            out += "\\x";
            push_hex(out, static_cast<unsigned char>(text[i]), 2);
        } else if (d.cp == '"') {
            out += "\\\"";
        } else if (d.cp == '\\') {
            out += "\\\\";
        } else if (d.cp == '\n') {
            out += "\\n";
        } else if (d.cp == '\r') {
            out += "\\r";
        } else if (d.cp == '\t') {
            out += "\\t";
        } else if (d.cp == 0) {
            out += "\\0";
        } else if (is_unprintable(d.cp)) {
            out += "\\u{";
            push_hex(out, static_cast<std::uint32_t>(d.cp), 1);
            out += "}";
        } else {
            out.append(text.substr(i, d.len));
        }
        i += d.len;
    }
    out += "\"";
    return out;
}

// The template with each "{}" replaced, left to right, by one value.
std::string fill(string_view tmpl, std::initializer_list<std::string> values) {
    // Slots beyond the given values stay as a literal "{}", and values beyond the slots are
    // dropped.
    std::string out;
    auto value = values.begin();
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        if (tmpl[i] == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '}' && value != values.end()) {
            out += *value++;
            ++i;
        } else {
            out.push_back(tmpl[i]);
        }
    }
    return out;
}

// The category's serialised name as an owned string, so it can sit in fill's value list next to
// quoted and num results.
std::string cat(CategoryId id) { return std::string(category_name(id)); }
std::string num(std::size_t n) { return std::to_string(n); }

// ---- path helpers -------------------------------------------------------

bool is_ascii(string_view text) {
    // An empty string counts as ASCII; callers that need a non-empty value check for emptiness on
    // their own.
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Split at every "/" with no further checks.
Components split_plain(string_view text) {
    // Unlike split_rel, nothing is rejected: "a//b" gives {"a", "", "b"}, and "" gives one empty
    // component.
    Components parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = text.find('/', start);
        if (slash == string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, slash - start));
        start = slash + 1;
    }
}

// One path is the other, an ancestor or a descendant of it.
bool prefix_relation(const Components& a, const Components& b) {
    // Only the components both paths share are compared, so equal paths and ancestor–descendant
    // pairs both count as related.
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (!ascii_ieq(a[i], b[i])) return false;
    }
    // An empty component list is therefore related to every path.
    return true;
}

std::string join(string_view dir, string_view name) {
    // The name is appended as is; split_rel on the result decides whether the joined path is
    // acceptable.
    std::string out(dir);
    out += '/';
    out += name;
    return out;
}

// One root of one row, with pointers into the table being checked, so the table must outlive the
// list of these.
struct FlatRoot {
    const CategorySpec* row;
    // The root's position inside its row, which picks needs to find the right RootPick.
    std::size_t index;
    const RootSpec* root;
    // Roots that split_rel rejects stay in the list so that rule 4 still groups them by their raw
    // text, while rule 5 skips them.
    std::optional<Components> parts;  // present when the path is clean
};

// ---- the rules ----------------------------------------------------------

using Messages = std::vector<std::string>;

// Rule 0: every deny entry must be ASCII and accepted by split_rel.
void rule_deny_list(std::span<const string_view> deny, Messages& out) {
    for (auto entry : deny) {
        if (!is_ascii(entry) || !split_rel(entry)) out.push_back(fill(MSG_R0, {quoted(entry)}));
    }
}

// Rule 1: each id in ALL_CATEGORIES must occur exactly once in the table, and then the rows must
// follow that order.
void rule_ids(std::span<const CategorySpec> table, Messages& out) {
    bool all_once = true;
    for (CategoryId id : ALL_CATEGORIES) {
        std::size_t count = 0;
        for (const auto& row : table) {
            if (row.id == id) ++count;
        }
        if (count != 1) {
            all_once = false;
            out.push_back(fill(MSG_R1A, {cat(id), num(count)}));
        }
    }
    // Order is checked only when every count is right, so a missing or doubled id yields count
    // messages alone.
    if (!all_once) return;
    // When every id appears once, a size mismatch means extra rows with ids outside
    // ALL_CATEGORIES, which is reported as an order failure.
    bool in_order = table.size() == ALL_CATEGORIES.size();
    for (std::size_t i = 0; in_order && i < table.size(); ++i) in_order = table[i].id == ALL_CATEGORIES[i];
    if (!in_order) out.emplace_back(MSG_R1B);
}

// Rules 2, 3 and 8 for a single row, all independent of other rows.
void rules_per_row(const CategorySpec& row, Messages& out) {
    const std::string name = cat(row.id);
    // Between 1 and 255 roots; the upper bound is checked here and not enforced by the span type.
    if (row.roots.empty() || row.roots.size() > 255) {
        out.push_back(fill(MSG_R2A, {name, num(row.roots.size())}));
    }
    for (const auto& root : row.roots) {
        if (!split_rel(root.rel)) out.push_back(fill(MSG_R2B, {name, quoted(root.rel)}));
        switch (root.pick.kind) {
            case Kind::Only:
                if (root.pick.names.empty()) {
                    out.push_back(fill(MSG_R3A, {name, quoted(root.rel)}));
                }
                for (auto item : root.pick.names) {
                    if (!is_ascii(item) || !is_single_component(item)) {
                        out.push_back(fill(MSG_R3B, {name, quoted(item)}));
                    }
                }
                break;
            case Kind::Rest:
                // Skip names and skip prefixes get the same check: non-empty and ASCII, with no
                // single-component requirement.
                for (auto lists : {root.pick.skip_names, root.pick.skip_prefixes}) {
                    for (auto item : lists) {
                        if (item.empty() || !is_ascii(item)) {
                            out.push_back(fill(MSG_R3C, {name, quoted(item)}));
                        }
                    }
                }
                break;
            case Kind::All:
                break;
        }
    }
    // Title and note must hold something besides Unicode white space; text that is not valid UTF-8
    // counts as non-blank.
    if (is_blank(row.title) || is_blank(row.note)) out.push_back(fill(MSG_R8, {name}));
}

// Rule 4, for roots that name the same directory under ascii_ieq: Only names must not collide, at
// most one root may be All or Rest, and that root must skip every Only name.
void rule_shared_directories(const std::vector<FlatRoot>& flat, Messages& out) {
    for (std::size_t i = 0; i < flat.size(); ++i) {
        const string_view dir = flat[i].root->rel;
        bool seen = false;
        // A directory is handled only at its first occurrence, so each group is checked once.
        for (std::size_t j = 0; j < i && !seen; ++j) seen = ascii_ieq(flat[j].root->rel, dir);
        if (seen) continue;
        std::vector<const FlatRoot*> group;
        for (std::size_t k = i; k < flat.size(); ++k) {
            if (ascii_ieq(flat[k].root->rel, dir)) group.push_back(&flat[k]);
        }
        // A directory used by just one root has nothing to conflict with.
        if (group.size() < 2) continue;

        struct Record {
            string_view name;
            CategoryId owner;
        };
        std::vector<Record> records;
        std::vector<const FlatRoot*> broad;  // All and Rest roots
        for (const FlatRoot* member : group) {
            const RootPick& pick = member->root->pick;
            if (pick.kind != Kind::Only) {
                broad.push_back(member);
                continue;
            }
            for (auto item : pick.names) {
                for (const auto& rec : records) {
                    // A repeated name is reported against the first earlier owner found; for a
                    // triple, both later roots are reported against the first.
                    if (ascii_ieq(rec.name, item)) {
                        out.push_back(fill(MSG_R4A,
                                           {quoted(dir), quoted(item), cat(rec.owner), cat(member->row->id)}));
                        break;
                    }
                }
                // The name is recorded even after a clash, so the broad-root check below still
                // sees it.
                records.push_back({item, member->row->id});
            }
        }
        // Two broad roots in one directory would both pick the same children; one message covers
        // the whole group.
        if (broad.size() >= 2) out.push_back(fill(MSG_R4B, {quoted(dir), num(broad.size())}));
        for (const FlatRoot* member : broad) {
            const RootPick& pick = member->root->pick;
            for (const auto& rec : records) {
                bool skipped = false;
                if (pick.kind == Kind::Rest) {
                    // Only skip_names can exclude an Only name here; an All root skips nothing, so
                    // it is reported for every Only name in its directory, and skip_prefixes are
                    // not consulted.
                    for (auto skip : pick.skip_names) skipped = skipped || ascii_ieq(skip, rec.name);
                }
                if (!skipped) {
                    out.push_back(fill(MSG_R4C,
                                       {quoted(dir), cat(rec.owner), quoted(rec.name), cat(member->row->id)}));
                }
            }
        }
    }
}

// Rule 5: a root must not pick the directory that leads to another root below it; for example,
// outer "a/b" and inner "a/b/c/d" fail if the outer root picks "c".
void rule_nested_roots(const std::vector<FlatRoot>& flat, Messages& out) {
    for (const auto& outer : flat) {
        if (!outer.parts) continue;
        for (const auto& inner : flat) {
            // Requiring a strictly longer inner path skips a root paired with itself and equal
            // paths, which rule 4 covers.
            if (!inner.parts || inner.parts->size() <= outer.parts->size()) continue;
            if (!prefix_relation(*outer.parts, *inner.parts)) continue;
            // The inner path's component just below the outer root, which is what the outer root
            // would list as a child.
            const string_view next = (*inner.parts)[outer.parts->size()];
            if (picks(*outer.row, outer.index, next)) {
                out.push_back(fill(MSG_R5,
                                   {cat(outer.row->id), quoted(outer.root->rel), cat(inner.row->id),
                                    quoted(inner.root->rel), quoted(next)}));
            }
        }
    }
}

// A deny entry kept in two forms, so an entry that rule 0 rejected still protects through its
// plain split.
struct DenyEntry {
    string_view text;
    Components plain;                 // split at every "/"
    std::optional<Components> clean;  // present when the entry is clean
};

// A target is protected when it equals, contains or lies inside any deny entry, using the plain
// split of each entry.
bool target_is_protected(const Components& target, const std::vector<DenyEntry>& deny) {
    for (const auto& entry : deny) {
        if (prefix_relation(target, entry.plain)) return true;
    }
    return false;
}

// Rule 6, for rows without a guide command: no root may sit at or under a deny entry, pick its way
// toward one, or name an Only target related to one.
void rule_deny_reach(const CategorySpec& row, const std::vector<DenyEntry>& deny, Messages& out) {
    const std::string name = cat(row.id);
    for (std::size_t index = 0; index < row.roots.size(); ++index) {
        const RootSpec& root = row.roots[index];
        const auto parts = split_rel(root.rel);
        if (!parts) continue;
        for (const auto& entry : deny) {
            // Entries that split_rel rejects are left out here; rule 0 has already reported them.
            if (!entry.clean || !prefix_relation(*parts, *entry.clean)) continue;
            // The root is the denied path or lies inside it, so everything it could clean is
            // protected.
            if (parts->size() >= entry.clean->size()) {
                out.push_back(fill(MSG_R6A,
                                   {name, quoted(root.rel), quoted(entry.text)}));
            } else {
                // The deny entry lies deeper; for root "a/b" and entry "a/b/c/d" the child "c"
                // leads there, and picking it is a violation.
                const string_view next = (*entry.clean)[parts->size()];
                if (picks(row, index, next)) {
                    out.push_back(fill(MSG_R6B,
                                       {name, quoted(root.rel), quoted(entry.text), quoted(next)}));
                }
            }
        }
        // Only roots also have each concrete target checked, including against deny entries that
        // split_rel rejected.
        if (root.pick.kind != Kind::Only) continue;
        for (auto item : root.pick.names) {
            const std::string target = join(root.rel, item);
            const auto target_parts = split_rel(target);
            // A name that does not join into a valid path is reported the same way as a protected
            // one.
            if (!target_parts || target_is_protected(*target_parts, deny)) {
                out.push_back(fill(MSG_R6C,
                                   {name, quoted(root.rel), quoted(item)}));
            }
        }
    }
}

// Rule 7 for rows with a guide command, whose targets are required to be prefix-related to a deny
// entry, the reverse of rule 6.
void rule_guides(const CategorySpec& row, const std::vector<DenyEntry>& deny, Messages& out) {
    const std::string name = cat(row.id);
    // The caller invokes this only for rows whose guide_command is present, so the dereference
    // relies on that.
    if (is_blank(*row.guide_command)) out.push_back(fill(MSG_R7A, {name}));
    for (const auto& root : row.roots) {
        if (root.pick.kind != Kind::Only) {
            out.push_back(fill(MSG_R7B, {name, quoted(root.rel)}));
            continue;
        }
        for (auto item : root.pick.names) {
            const std::string target = join(root.rel, item);
            const auto target_parts = split_rel(target);
            // A target that fails split_rel produces no rule 7 message; only a valid target
            // outside every deny entry is reported.
            if (target_parts && !target_is_protected(*target_parts, deny)) {
                out.push_back(fill(MSG_R7C, {name, quoted(root.rel), quoted(item)}));
            }
        }
    }
}

}  // namespace

// Every rule runs regardless of earlier failures, so one call returns all violations in rule
// order.
std::expected<void, std::vector<std::string>> validate_table(std::span<const CategorySpec> table,
                                                             std::span<const std::string_view> deny_list) {
    Messages out;

    rule_deny_list(deny_list, out);
    rule_ids(table, out);
    for (const auto& row : table) rules_per_row(row, out);

    // Roots are flattened across rows in table order, so rules 4 and 5 see every pair of roots at
    // once.
    std::vector<FlatRoot> flat;
    for (const auto& row : table) {
        for (std::size_t index = 0; index < row.roots.size(); ++index) {
            const RootSpec& root = row.roots[index];
            flat.push_back({&row, index, &root, split_rel(root.rel)});
        }
    }
    rule_shared_directories(flat, out);
    rule_nested_roots(flat, out);

    // Each deny entry is split once here instead of once per root and target.
    std::vector<DenyEntry> deny;
    deny.reserve(deny_list.size());
    for (auto entry : deny_list) deny.push_back({entry, split_plain(entry), split_rel(entry)});
    for (const auto& row : table) {
        // A row is checked by exactly one of rules 6 and 7, chosen by whether it has a guide
        // command.
        if (row.guide_command) {
            rule_guides(row, deny, out);
        } else {
            rule_deny_reach(row, deny, out);
        }
    }

    // An empty message list is the only success result.
    if (out.empty()) return {};
    return std::unexpected(std::move(out));
}

// Checks against the compiled-in DENY_LIST.
std::expected<void, std::vector<std::string>> validate_table(std::span<const CategorySpec> table) {
    return validate_table(table, DENY_LIST);
}

}  // namespace engine::catalog
