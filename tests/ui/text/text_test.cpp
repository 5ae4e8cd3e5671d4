// Every reason code's phrase, byte for byte.
#include "ui/text/text.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

using engine::RootState;
using engine::SkipReason;
using engine::FailReason;
using engine::ItemStatus;

// Builds the errno suffix the phrases are expected to end with: the C library's message for the
// code, then " (os error N)". The expected text therefore follows whatever strerror gives on the
// machine running the test.
std::string os(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

TEST(ReasonTexts, RootStates) {
    using K = RootState::Kind;
    // Denied is expected to read the same for EACCES and EPERM, so its phrase never carries the
    // code. Only Error appends os() of its code.
    const std::vector<std::pair<RootState, std::string>> cases = {
        {{K::Ok, 0}, "정상"},
        {{K::Missing, 0}, "없음"},
        {{K::Denied, EACCES}, "권한 필요"},
        {{K::Denied, EPERM}, "권한 필요"},
        {{K::SymlinkInPath, 0}, "경로에 링크가 있어 살피지 않음"},
        {{K::NotDirectory, 0}, "폴더가 아님"},
        {{K::OtherVolume, 0}, "다른 볼륨에 있음"},
        {{K::OtherOwner, 0}, "다른 사용자의 것"},
        {{K::Error, EIO}, "읽기 오류: " + os(EIO)},
    };
    for (const auto& [state, text] : cases) EXPECT_EQ(ui::text::root_state(state), text);
    // Code 5 is written out as a literal here instead of going through os(). This pins the exact
    // wording rather than only agreeing with strerror.
    EXPECT_EQ(ui::text::root_state({K::Error, 5}), "읽기 오류: Input/output error (os error 5)");
}

TEST(ReasonTexts, BlockReasons) {
    using K = engine::BlockReason::Kind;
    // running_app puts the name between the parentheses exactly as given. The "?" in "Safari?"
    // comes through untouched.
    const std::vector<std::pair<engine::BlockReason, std::string>> cases = {
        {engine::BlockReason::running_app("Safari?"), "실행 중(Safari?)"},
        {engine::BlockReason::of(K::GuardUnknown), "실행 중인지 확인할 수 없어 막음"},
        {engine::BlockReason::of(K::Symlink), "링크라서 건너뜀"},
        {engine::BlockReason::of(K::NotRegular), "일반 파일이나 폴더가 아님"},
        {engine::BlockReason::of(K::OtherOwner), "다른 사용자의 것"},
        {engine::BlockReason::of(K::OtherVolume), "다른 볼륨에 있음"},
        {engine::BlockReason::of(K::Dataless), "이 Mac에 내려받지 않은 항목"},
        {engine::BlockReason::of(K::Denied), "권한 필요"},
    };
    for (const auto& [reason, text] : cases) EXPECT_EQ(ui::text::block_reason(reason), text);
}

TEST(ReasonTexts, SkipReasons) {
    using K = SkipReason::Kind;
    // root_refused puts root_state's own phrase inside the parentheses. A refused Missing root
    // reads with the same word root_state gives Missing, and an Error root carries its os()
    // suffix.
    const std::vector<std::pair<SkipReason, std::string>> cases = {
        {SkipReason::of(K::NotInCatalog), "정리 목록에 없는 위치라 건너뜀"},
        {SkipReason::of(K::DenyListed), "보호하는 위치라 건너뜀"},
        {SkipReason::of(K::HomeChanged), "홈 폴더가 살펴본 때와 달라 건너뜀"},
        {SkipReason::root_refused({RootState::Kind::Missing, 0}), "상위 폴더를 쓸 수 없어 건너뜀(없음)"},
        {SkipReason::root_refused({RootState::Kind::Error, EIO}), "상위 폴더를 쓸 수 없어 건너뜀(읽기 오류: " + os(EIO) + ")"},
        {SkipReason::of(K::Gone), "이미 없어짐"},
        {SkipReason::of(K::IdentityChanged), "살펴본 뒤 다른 것으로 바뀌어 건너뜀"},
        {SkipReason::of(K::BecameSymlink), "링크로 바뀌어 건너뜀"},
        {SkipReason::of(K::NotRegular), "일반 파일이나 폴더가 아니라서 건너뜀"},
        {SkipReason::of(K::OtherOwner), "다른 사용자의 것이라 건너뜀"},
        {SkipReason::of(K::OtherVolume), "다른 볼륨에 있어 건너뜀"},
        {SkipReason::of(K::Dataless), "이 Mac에 내려받지 않은 항목이라 건너뜀"},
        {SkipReason::running_app("Xcode"), "실행 중(Xcode)"},
        {SkipReason::of(K::GuardUnknown), "실행 중인지 확인할 수 없어 막음"},
        {SkipReason::of(K::Cancelled), "멈춰서 처리하지 않음"},
    };
    for (const auto& [reason, text] : cases) EXPECT_EQ(ui::text::skip_reason(reason), text);
}

// FailReason::Kind is aliased as F to keep the table rows short.
TEST(ReasonTexts, FailReasonsAndItemStatusesInBothWordings) {
    using F = FailReason::Kind;
    const std::vector<std::pair<FailReason, std::string>> fails = {
        {FailReason::of(F::NotPermitted), "허용되지 않음(권한 또는 잠금)"},
        {FailReason::of(F::AccessDenied), "쓰기 권한 없음"},
        {FailReason::of(F::Busy), "다른 프로그램이 쓰는 중"},
        {FailReason::of(F::TooDeep), "폴더가 너무 깊거나 열린 파일이 너무 많음"},
        {FailReason::io(ENOSPC), "입출력 오류: " + os(ENOSPC)},
    };
    // Each fail reason is checked in three forms: on its own, and as a failed item status in two
    // wordings. Both status forms are the reason's phrase behind a fixed prefix, one for a
    // finished clean and one for a dry run's expectation.
    for (const auto& [reason, text] : fails) {
        EXPECT_EQ(ui::text::fail_reason(reason), text);
        EXPECT_EQ(ui::text::item_status(ItemStatus::failed(reason)), "실패: " + text);
        EXPECT_EQ(ui::text::item_status_dry(ItemStatus::failed(reason)), "실패 예상: " + text);
    }
    // A removed item has no status text at all: nullopt, not an empty string.
    EXPECT_EQ(ui::text::item_status(ItemStatus::removed()), std::nullopt);
    EXPECT_EQ(ui::text::item_status_dry(ItemStatus::removed()), std::nullopt);
    EXPECT_EQ(ui::text::item_status(ItemStatus::partially_removed()), "일부만 지움");
    EXPECT_EQ(ui::text::item_status_dry(ItemStatus::partially_removed()), "일부만 지워질 것으로 예상");
    // A skipped status shows the skip reason's phrase with no prefix, and identically in both
    // wordings.
    const auto gone = ItemStatus::skipped(SkipReason::Kind::Gone);
    EXPECT_EQ(ui::text::item_status(gone), "이미 없어짐");
    EXPECT_EQ(ui::text::item_status_dry(gone), "이미 없어짐");
}

TEST(ReasonTexts, PathErrorsByOperationWord) {
    // Known operation words map to their own phrases, and some of them drop the code entirely
    // (depth, moved, volume, verify, dataless). Any other word, including a case difference, a
    // near miss or the empty word, falls back to the word, ": " and os(err).
    const std::vector<std::tuple<std::string, int, std::string>> cases = {
        {"read", EACCES, "폴더 목록 읽기 실패: " + os(EACCES)},
        {"stat", ENOENT, "정보 읽기 실패: " + os(ENOENT)},
        {"open", ELOOP, "폴더 열기 실패: " + os(ELOOP)},
        {"rmdir", ENOTEMPTY, "폴더 지우기 실패: " + os(ENOTEMPTY)},
        {"unlink", EPERM, "파일 지우기 실패: " + os(EPERM)},
        {"depth", ELOOP, "폴더가 너무 깊어 내려가지 않음"},
        {"moved", 0, "정리하는 사이에 다른 곳으로 옮겨져 더 지우지 않음"},
        {"volume", EXDEV, "다른 볼륨에 있어 건드리지 않음"},
        {"verify", ESTALE, "여는 사이에 다른 것으로 바뀌어 건드리지 않음"},
        {"dataless", 0, "이 Mac에 내려받지 않은 항목이라 건드리지 않음"},
        {"rename", EBUSY, "rename: " + os(EBUSY)},
        {"Read", EIO, "Read: " + os(EIO)},     // compared exactly
        {"reads", EIO, "reads: " + os(EIO)},
        {"", EIO, ": " + os(EIO)},
    };
    // Streaming the word into the failure names which row failed, since the loop has no
    // SCOPED_TRACE.
    for (const auto& [word, err, text] : cases) EXPECT_EQ(ui::text::path_error(word, err), text) << word;
    // The PathError overload is expected to give the same text as the "unlink" word with the same
    // code. The path "~/x" does not appear in the result.
    EXPECT_EQ(ui::text::path_error(engine::PathError{"~/x", EPERM, engine::PathOp::Unlink}),
              "파일 지우기 실패: " + os(EPERM));
}

}  // namespace
