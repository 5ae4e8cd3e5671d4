/*
 * Tests the clean-result records: FailReason's mapping from errno, CleanReport's counting and
 * saturating totals, default report state, ItemStatus equality including payloads, fixed
 * serialised names for every enum, and CleanEvent's tag and item accessors. outcome builds an
 * ItemOutcome with a chosen status and removed totals, which add_outcome then folds into the
 * report's counts and sums.
 */
#include <cerrno>
#include <cstdint>

#include <gtest/gtest.h>

#include "engine/clean_records.hpp"

namespace {

using engine::CleanEvent;
using engine::CleanReport;
using engine::FailReason;
using engine::ItemId;
using engine::ItemOutcome;
using engine::ItemStatus;
using engine::PathOp;
using engine::SkipReason;
using FK = engine::FailReason::Kind;
using SK = engine::SkipReason::Kind;

TEST(FailReason, ClassifiesErrno) {
    // ENFILE and EMFILE both map to TooDeep, and any errno not listed, including 0 and a negative
    // value, becomes Io with the value kept.
    const std::pair<int, FailReason> cases[] = {
        {EPERM, FailReason::of(FK::NotPermitted)}, {EACCES, FailReason::of(FK::AccessDenied)},
        {EBUSY, FailReason::of(FK::Busy)},         {ENFILE, FailReason::of(FK::TooDeep)},
        {EMFILE, FailReason::of(FK::TooDeep)},     {ENOSPC, FailReason::io(ENOSPC)},
        {EIO, FailReason::io(EIO)},                {ELOOP, FailReason::io(ELOOP)},
        {0, FailReason::io(0)},                    {-3, FailReason::io(-3)},
    };
    // Compares whole FailReason values, so both the kind and the stored err must match.
    for (const auto& [e, reason] : cases) EXPECT_EQ(FailReason::from_errno(e), reason) << e;
    // Only Io keeps the errno.
    EXPECT_EQ(FailReason::from_errno(EACCES).err, 0);
    EXPECT_EQ(FailReason::from_errno(ENOSPC).err, ENOSPC);
}

// The display path is "~/x" followed by the item number, so each outcome in a test is distinct.
ItemOutcome outcome(std::uint32_t item, ItemStatus status, std::uint64_t entries, std::uint64_t bytes) {
    ItemOutcome o;
    o.item = ItemId{item};
    o.display_path = "~/x" + std::to_string(item);
    o.status = std::move(status);
    o.removed_entries = entries;
    o.removed_alloc_bytes = bytes;
    return o;
}

TEST(CleanReport, AddingOutcomesCountsAndSums) {
    CleanReport r;
    r.add_outcome(outcome(0, ItemStatus::removed(), 3, 4096));
    r.add_outcome(outcome(1, ItemStatus::partially_removed(), 2, 8192));
    r.add_outcome(outcome(2, ItemStatus::skipped(SK::Gone), 0, 0));
    r.add_outcome(outcome(3, ItemStatus::skipped(SkipReason::running_app("Xcode")), 0, 0));
    r.add_outcome(outcome(4, ItemStatus::failed(FailReason::from_errno(EACCES)), 0, 0));
    r.add_outcome(outcome(5, ItemStatus::removed(), 1, 512));

    // Counts are removed, partial, skipped and failed in that order; both skip reasons count as
    // skipped, and their sum equals the number of outcomes.
    EXPECT_EQ(r.counts, (engine::CleanCounts{2, 1, 2, 1}));
    EXPECT_EQ(r.counts.removed + r.counts.partial + r.counts.skipped + r.counts.failed, r.outcomes.size());
    // Entries are summed from every outcome: 3 + 2 + 0 + 0 + 0 + 1 = 6; bytes from partial
    // removals count too.
    EXPECT_EQ(r.removed_entries, 6u);
    EXPECT_EQ(r.removed_alloc_bytes, 4096u + 8192u + 512u);
    ASSERT_EQ(r.outcomes.size(), 6u);
    for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(r.outcomes[i].item, ItemId{i});  // plan order kept
}

TEST(CleanReport, TotalsSaturate) {
    CleanReport r;
    // UINT64_MAX - 1 plus 5 would wrap, so the total clamps at UINT64_MAX and stays there on later
    // adds.
    r.add_outcome(outcome(0, ItemStatus::removed(), UINT64_MAX - 1, UINT64_MAX - 10));
    r.add_outcome(outcome(1, ItemStatus::removed(), 5, 11));
    EXPECT_EQ(r.removed_entries, UINT64_MAX);
    EXPECT_EQ(r.removed_alloc_bytes, UINT64_MAX);
    r.add_outcome(outcome(2, ItemStatus::removed(), 1, 1));
    EXPECT_EQ(r.removed_entries, UINT64_MAX);
    EXPECT_EQ(r.removed_alloc_bytes, UINT64_MAX);
    // Saturation affects only the sums; the removed count still goes up by one each time.
    EXPECT_EQ(r.counts.removed, 3u);
}

TEST(CleanReport, AnEmptyReportIsADryRunWithNothing) {
    const CleanReport r;
    // A default report counts as a dry run, with no outcomes and no volume readings.
    EXPECT_TRUE(r.dry_run);
    EXPECT_FALSE(r.cancelled);
    EXPECT_TRUE(r.outcomes.empty());
    EXPECT_EQ(r.counts, engine::CleanCounts{});
    EXPECT_FALSE(r.volume_before.has_value());
    EXPECT_FALSE(r.volume_after.has_value());
}

TEST(CleanStatus, PayloadsAndEquality) {
    // Equality compares payloads: the RootState errno, the running app's name and the Io errno all
    // make statuses differ.
    const auto denied = engine::RootState{engine::RootState::Kind::Denied, EACCES};
    const auto refused = ItemStatus::skipped(SkipReason::root_refused(denied));
    EXPECT_EQ(refused.kind, ItemStatus::Kind::Skipped);
    EXPECT_EQ(refused.skip.kind, SK::RootRefused);
    EXPECT_EQ(refused.skip.root, denied);
    EXPECT_NE(refused, ItemStatus::skipped(SkipReason::root_refused(engine::RootState{engine::RootState::Kind::Denied, EPERM})));
    EXPECT_NE(ItemStatus::skipped(SkipReason::running_app("a")), ItemStatus::skipped(SkipReason::running_app("b")));
    EXPECT_NE(ItemStatus::failed(FailReason::io(5)), ItemStatus::failed(FailReason::io(28)));
    // A skip built from a bare kind equals one built through SkipReason::of with that kind.
    EXPECT_EQ(ItemStatus::skipped(SK::Gone), ItemStatus::skipped(SkipReason::of(SK::Gone)));
}

TEST(SerialisedNames, CleanRecords) {
    // These strings are the serialised names; each enum value maps to one fixed snake_case name.
    const std::pair<SK, const char*> skips[] = {
        {SK::NotInCatalog, "not_in_catalog"},   {SK::DenyListed, "deny_listed"},
        {SK::HomeChanged, "home_changed"},      {SK::RootRefused, "root_refused"},
        {SK::Gone, "gone"},                     {SK::IdentityChanged, "identity_changed"},
        {SK::BecameSymlink, "became_symlink"},  {SK::NotRegular, "not_regular"},
        {SK::OtherOwner, "other_owner"},        {SK::OtherVolume, "other_volume"},
        {SK::Dataless, "dataless"},             {SK::RunningApp, "running_app"},
        {SK::GuardUnknown, "guard_unknown"},    {SK::Cancelled, "cancelled"},
    };
    for (const auto& [k, name] : skips) EXPECT_EQ(engine::skip_reason_name(k), name);

    const std::pair<FK, const char*> fails[] = {
        {FK::NotPermitted, "not_permitted"}, {FK::AccessDenied, "access_denied"}, {FK::Busy, "busy"},
        {FK::TooDeep, "too_deep"},           {FK::Io, "io"},
    };
    for (const auto& [k, name] : fails) EXPECT_EQ(engine::fail_reason_name(k), name);

    EXPECT_EQ(engine::item_status_name(ItemStatus::Kind::Removed), "removed");
    EXPECT_EQ(engine::item_status_name(ItemStatus::Kind::PartiallyRemoved), "partially_removed");
    EXPECT_EQ(engine::item_status_name(ItemStatus::Kind::Skipped), "skipped");
    EXPECT_EQ(engine::item_status_name(ItemStatus::Kind::Failed), "failed");

    const std::pair<PathOp, const char*> ops[] = {
        {PathOp::Stat, "stat"},     {PathOp::Open, "open"},     {PathOp::Read, "read"},
        {PathOp::Unlink, "unlink"}, {PathOp::Rmdir, "rmdir"},   {PathOp::Depth, "depth"},
        {PathOp::Volume, "volume"}, {PathOp::Verify, "verify"}, {PathOp::Moved, "moved"},
        {PathOp::Dataless, "dataless"},
    };
    for (const auto& [op, name] : ops) EXPECT_EQ(engine::path_op_name(op), name);
}

TEST(CleanEvents, TagsFollowTheFixedOrderAndNameTheItem) {
    const CleanEvent events[] = {
        {CleanEvent::ItemStarted{2, 5, ItemId{7}, "~/Library/Caches/a"}},
        {CleanEvent::ItemAccepted{ItemId{7}}},
        {CleanEvent::EnteringDir{3, ItemId{7}}},
        {CleanEvent::Progress{ItemId{7}, 4096, 1 << 20}},
        {CleanEvent::ItemDone{ItemId{7}, 123, ItemStatus::removed()}},
    };
    // tag() gives the event's place in the fixed order, 0 through 4, and item() returns the item
    // for every event kind.
    for (std::uint16_t i = 0; i < 5; ++i) {
        EXPECT_EQ(events[i].tag(), i);
        EXPECT_EQ(events[i].item(), ItemId{7});
    }
    const auto& done = std::get<CleanEvent::ItemDone>(events[4].data);
    EXPECT_EQ(done.removed_alloc_bytes, 123u);
    EXPECT_EQ(done.status, ItemStatus::removed());
}

}  // namespace
