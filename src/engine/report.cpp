/*
 * Implements the report queries and the code-to-text tables the header declares. A category's
 * state is derived from its roots and items. Selections walk the items in order. Each enum code
 * maps to a snake_case name for serialisation and, for debug text, to a variant name. Report ids
 * come from one process-wide atomic counter, and volume sizes come from fstatfs on an open
 * descriptor.
 */
#include "engine/report.hpp"

#include <sys/statfs.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace engine {

VolumeSpace VolumeSpace::from_blocks(std::uint64_t blocks, std::uint64_t available_blocks, std::uint64_t block_size) {
    // Each product saturates, so a huge block count gives UINT64_MAX instead of wrapping; for
    // example 1000 blocks of 4096 bytes give 4,096,000 total bytes.
    return VolumeSpace{report::sat_mul(blocks, block_size), report::sat_mul(available_blocks, block_size)};
}

CategoryState ScanReport::category_state(CategoryId category) const {
    // Only this category's roots are counted (k); the checks below run in order, so Missing and
    // NeedsPermission win over a stopped scan or partial items.
    std::size_t k = 0, ok = 0, missing = 0, denied = 0;
    for (const auto& root : roots) {
        if (root.category != category) continue;
        ++k;
        switch (root.state.kind) {
            case RootState::Kind::Ok: ++ok; break;
            case RootState::Kind::Missing: ++missing; break;
            case RootState::Kind::Denied: ++denied; break;
            default: break;
        }
    }
    if (k == 0) return CategoryState::NotScanned;
    if (missing == k) return CategoryState::Missing;
    // For example, two Denied roots and one Missing with none Ok give NeedsPermission, but a
    // single Ok root among them moves the result on to the later checks.
    if (ok == 0 && denied > 0) return CategoryState::NeedsPermission;
    if (stopped_in == category) return CategoryState::Partial;
    for (const auto& item : items) {
        if (item.category != category) continue;
        if (item.partial || item.state.is_blocked_by(BlockReason::Kind::Denied)) return CategoryState::Partial;
    }
    // Roots of any other kind (symlink in path, other volume, error, ...) leave ok + missing below
    // k; for example two Ok roots and one Error give Partial.
    return ok + missing == k ? CategoryState::Scanned : CategoryState::Partial;
}

ItemIdSet ScanReport::selectable_ids() const {
    ItemIdSet out;
    for (const auto& item : items) {
        // The end hint fits because ids ascend with position in items, so each insert lands at the
        // back.
        if (item.state.is_selectable()) out.insert(out.end(), item.id);
    }
    return out;
}

ItemIdSet ScanReport::default_selection() const {
    ItemIdSet out;
    for (const auto& item : items) {
        if (item.state.is_selectable() && item.default_selected) out.insert(out.end(), item.id);
    }
    return out;
}

const ScanItem* ScanReport::find(ItemId id) const {
    // The bounds check comes first so the index is valid; the id check then rejects a position
    // whose item carries another id.
    if (id.value >= items.size()) return nullptr;
    const ScanItem& item = items[id.value];
    return item.id == id ? &item : nullptr;
}

std::string_view file_kind_name(FileKind k) {
    switch (k) {
        case FileKind::File: return "file";
        case FileKind::Dir: return "dir";
        case FileKind::Symlink: return "symlink";
        case FileKind::Other: return "other";
    }
    // Reached only by a value that matches no enumerator.
    return "other";
}

std::string_view root_state_name(RootState::Kind k) {
    using K = RootState::Kind;
    switch (k) {
        case K::Ok: return "ok";
        case K::Missing: return "missing";
        case K::Denied: return "denied";
        case K::SymlinkInPath: return "symlink_in_path";
        case K::NotDirectory: return "not_directory";
        case K::OtherVolume: return "other_volume";
        case K::OtherOwner: return "other_owner";
        case K::Error: return "error";
    }
    return "error";
}

std::string_view home_kind_name(HomeKind k) { return k == HomeKind::Fixture ? "fixture" : "live"; }

std::string_view fda_status_name(FdaStatus s) {
    switch (s) {
        case FdaStatus::Granted: return "granted";
        case FdaStatus::Missing: return "missing";
        case FdaStatus::Unknown: return "unknown";
    }
    return "unknown";
}

std::string_view block_reason_name(BlockReason::Kind k) {
    using K = BlockReason::Kind;
    switch (k) {
        case K::RunningApp: return "running_app";
        case K::GuardUnknown: return "guard_unknown";
        case K::Symlink: return "symlink";
        case K::NotRegular: return "not_regular";
        case K::OtherOwner: return "other_owner";
        case K::OtherVolume: return "other_volume";
        case K::Dataless: return "dataless";
        case K::Denied: return "denied";
    }
    return "denied";
}

std::string_view item_state_name(ItemState::Kind k) {
    switch (k) {
        case ItemState::Kind::Selectable: return "selectable";
        case ItemState::Kind::Blocked: return "blocked";
        case ItemState::Kind::AdviceOnly: return "advice_only";
    }
    return "blocked";
}

std::string_view category_state_name(CategoryState s) {
    switch (s) {
        case CategoryState::Scanned: return "scanned";
        case CategoryState::Missing: return "missing";
        case CategoryState::NeedsPermission: return "needs_permission";
        case CategoryState::Partial: return "partial";
        case CategoryState::NotScanned: return "not_scanned";
    }
    return "not_scanned";
}

namespace {

// The CamelCase variant names used by debug_text, distinct from the snake_case serialised names
// above.
std::string_view block_reason_variant(BlockReason::Kind k) {
    using K = BlockReason::Kind;
    switch (k) {
        case K::RunningApp: return "RunningApp";
        case K::GuardUnknown: return "GuardUnknown";
        case K::Symlink: return "Symlink";
        case K::NotRegular: return "NotRegular";
        case K::OtherOwner: return "OtherOwner";
        case K::OtherVolume: return "OtherVolume";
        case K::Dataless: return "Dataless";
        case K::Denied: return "Denied";
    }
    return "Denied";
}

}  // namespace

std::string debug_quote(std::string_view text) {
    std::string out;
    // Room for the plain bytes and the two quotes; each escape grows the string past this.
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
    return out;
}

std::string debug_text(ItemId id) { return "ItemId(" + std::to_string(id.value) + ")"; }

std::string debug_text(const BlockReason& r) {
    std::string out(block_reason_variant(r.kind));
    // Only RunningApp carries a payload, so only it gets parentheses and a quoted label.
    if (r.kind == BlockReason::Kind::RunningApp) out += "(" + debug_quote(r.label) + ")";
    return out;
}

std::string debug_text(const ItemState& s) {
    switch (s.kind) {
        case ItemState::Kind::Selectable: return "Selectable";
        case ItemState::Kind::AdviceOnly: return "AdviceOnly";
        case ItemState::Kind::Blocked: return "Blocked(" + debug_text(s.reason) + ")";
    }
    return "Blocked";
}

namespace report {

namespace {
std::atomic<std::uint64_t> g_next_report_id{1};
}  // namespace

// Relaxed order is enough: each call still gets a distinct value, and no other memory is ordered
// by it.
std::uint64_t next_report_id() { return g_next_report_id.fetch_add(1, std::memory_order_relaxed); }

std::optional<VolumeSpace> volume_of(int fd) {
    struct statfs st {};
    int rc;
    // Retried while interrupted by a signal; any other failure gives no volume.
    do {
        rc = ::fstatfs(fd, &st);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return std::nullopt;
    // The block counts are in units of f_frsize, so f_bsize is used only when it is zero; f_bavail
    // counts blocks available to unprivileged users, not all free blocks.
    const auto unit = static_cast<std::uint64_t>(st.f_frsize != 0 ? st.f_frsize : st.f_bsize);
    return VolumeSpace::from_blocks(static_cast<std::uint64_t>(st.f_blocks), static_cast<std::uint64_t>(st.f_bavail),
                                    unit);
}

}  // namespace report
}  // namespace engine
