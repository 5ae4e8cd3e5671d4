// Reason codes as Korean phrases.
#include "ui/text/text.hpp"

#include <array>
#include <utility>

#include "engine/format.hpp"

namespace ui::text {

namespace {

// Joins head, value and tail into one new string; the tail defaults to empty, so a phrase that
// only ends in the value needs two arguments. For example, with("실행 중(", "X", ")") gives "실행
// 중(X)".
std::string with(std::string_view head, std::string_view value, std::string_view tail = {}) {
    std::string out(head);
    out += value;
    out += tail;
    return out;
}

}  // namespace

std::string root_state(const engine::RootState& state) {
    using K = engine::RootState::Kind;
    switch (state.kind) {
        case K::Ok: return "정상";
        case K::Missing: return "없음";
        case K::Denied: return "권한 필요";
        case K::SymlinkInPath: return "경로에 링크가 있어 살피지 않음";
        case K::NotDirectory: return "폴더가 아님";
        case K::OtherVolume: return "다른 볼륨에 있음";
        case K::OtherOwner: return "다른 사용자의 것";
        case K::Error: return with("읽기 오류: ", engine::format::os_error_text(state.err));
    }
    // Reached only when kind holds a value that no case names; the caller then gets an empty
    // phrase.
    return {};
}

// Only RunningApp carries a value, the reason's label, set in parentheses after "실행 중".
std::string block_reason(const engine::BlockReason& reason) {
    using K = engine::BlockReason::Kind;
    switch (reason.kind) {
        case K::RunningApp: return with("실행 중(", reason.label, ")");
        case K::GuardUnknown: return "실행 중인지 확인할 수 없어 막음";
        case K::Symlink: return "링크라서 건너뜀";
        case K::NotRegular: return "일반 파일이나 폴더가 아님";
        case K::OtherOwner: return "다른 사용자의 것";
        case K::OtherVolume: return "다른 볼륨에 있음";
        case K::Dataless: return "이 Mac에 내려받지 않은 항목";
        case K::Denied: return "권한 필요";
    }
    return {};
}

// RootRefused nests the root's own phrase in parentheses. For example, a root of kind Denied gives
// "상위 폴더를 쓸 수 없어 건너뜀(권한 필요)". RunningApp and GuardUnknown read as they do in block_reason.
std::string skip_reason(const engine::SkipReason& reason) {
    using K = engine::SkipReason::Kind;
    switch (reason.kind) {
        case K::NotInCatalog: return "정리 목록에 없는 위치라 건너뜀";
        case K::DenyListed: return "보호하는 위치라 건너뜀";
        case K::HomeChanged: return "홈 폴더가 살펴본 때와 달라 건너뜀";
        case K::RootRefused: return with("상위 폴더를 쓸 수 없어 건너뜀(", root_state(reason.root), ")");
        case K::Gone: return "이미 없어짐";
        case K::IdentityChanged: return "살펴본 뒤 다른 것으로 바뀌어 건너뜀";
        case K::BecameSymlink: return "링크로 바뀌어 건너뜀";
        case K::NotRegular: return "일반 파일이나 폴더가 아니라서 건너뜀";
        case K::OtherOwner: return "다른 사용자의 것이라 건너뜀";
        case K::OtherVolume: return "다른 볼륨에 있어 건너뜀";
        case K::Dataless: return "이 Mac에 내려받지 않은 항목이라 건너뜀";
        case K::RunningApp: return with("실행 중(", reason.label, ")");
        case K::GuardUnknown: return "실행 중인지 확인할 수 없어 막음";
        case K::Cancelled: return "멈춰서 처리하지 않음";
    }
    return {};
}

// Only Io adds the system's text for reason.err; every other kind has a fixed phrase.
std::string fail_reason(const engine::FailReason& reason) {
    using K = engine::FailReason::Kind;
    switch (reason.kind) {
        case K::NotPermitted: return "허용되지 않음(권한 또는 잠금)";
        case K::AccessDenied: return "쓰기 권한 없음";
        case K::Busy: return "다른 프로그램이 쓰는 중";
        case K::TooDeep: return "폴더가 너무 깊거나 열린 파일이 너무 많음";
        case K::Io: return with("입출력 오류: ", engine::format::os_error_text(reason.err));
    }
    return {};
}

namespace {

// Both wordings share this function, and dry changes only the PartiallyRemoved and Failed phrases.
// Skipped reads the same either way. Removed has no phrase, so callers show nothing for it.
std::optional<std::string> status_text(const engine::ItemStatus& status, bool dry) {
    using K = engine::ItemStatus::Kind;
    switch (status.kind) {
        case K::Removed: return std::nullopt;
        case K::PartiallyRemoved: return std::string(dry ? "일부만 지워질 것으로 예상" : "일부만 지움");
        case K::Skipped: return skip_reason(status.skip);
        // For example, a failure of kind Busy in a dry run gives "실패 예상: 다른 프로그램이 쓰는 중".
        case K::Failed: return with(dry ? "실패 예상: " : "실패: ", fail_reason(status.fail));
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> item_status(const engine::ItemStatus& status) { return status_text(status, false); }

std::optional<std::string> item_status_dry(const engine::ItemStatus& status) { return status_text(status, true); }

// The first table's words get the system error text after their head; the second table's words
// ignore err. Any other word falls through to itself, ": " and the error text, so an op "rename"
// gives "rename: " plus that text. Matching is exact, so "Read" takes the fallback.
std::string path_error(std::string_view op, int err) {
    // The words that carry the system error text.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> WITH_ERROR{{
        {"read", "폴더 목록 읽기 실패: "},
        {"stat", "정보 읽기 실패: "},
        {"open", "폴더 열기 실패: "},
        {"rmdir", "폴더 지우기 실패: "},
        {"unlink", "파일 지우기 실패: "},
    }};
    // The words whose errno is not shown.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> FIXED{{
        {"depth", "폴더가 너무 깊어 내려가지 않음"},
        {"moved", "정리하는 사이에 다른 곳으로 옮겨져 더 지우지 않음"},
        {"volume", "다른 볼륨에 있어 건드리지 않음"},
        {"verify", "여는 사이에 다른 것으로 바뀌어 건드리지 않음"},
        {"dataless", "이 Mac에 내려받지 않은 항목이라 건드리지 않음"},
    }};
    for (const auto& [word, head] : WITH_ERROR) {
        if (op == word) return with(head, engine::format::os_error_text(err));
    }
    for (const auto& [word, text] : FIXED) {
        if (op == word) return std::string(text);
    }
    return with(op, ": ", engine::format::os_error_text(err));
}

// Turns the op into its word first, so both overloads go through the same two tables.
std::string path_error(const engine::PathError& error) {
    return path_error(engine::path_op_name(error.op), error.err);
}

}  // namespace ui::text
