// The clean plan: a validated, ordered list of the selected items of one
// scan report, and the figures shown before it is carried out.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "engine/catalog.hpp"
#include "engine/report.hpp"

namespace engine {

// One item to clean.
struct PlanEntry {
    std::string name;          // raw entry-name bytes under its root
    std::string display_path;  // as shown in the report
    FileIdent ident;           // as the scan saw it
    std::uint64_t expected_bytes = 0;     // alloc minus stuck, 0 when stuck is larger
    std::uint64_t stuck_alloc_bytes = 0;  // what the scan found cannot be removed
    ItemId item;
    bool default_selected = false;
    CategoryId category = CategoryId::UserCaches;
    std::uint8_t root_index = 0;

    bool operator==(const PlanEntry&) const = default;
};

// Why a selection cannot become a plan.
struct PlanError {
    enum class Kind : std::uint8_t {
        Empty,          // nothing selected
        UnknownItem,    // the id names no item of the report
        NotSelectable,  // the item is blocked
        AdviceOnly,     // the item belongs to a guide category
    };
    Kind kind = Kind::Empty;
    ItemId item;  // every kind but Empty

    bool operator==(const PlanError&) const = default;
};

// Empty, UnknownItem(ItemId(3)), NotSelectable(ItemId(4)), AdviceOnly(ItemId(5)).
std::string debug_text(const PlanError& e);

// The figures of a plan for the confirmation page and the dry-run report.
struct PlanSummary {
    struct CategoryTotal {
        CategoryId category = CategoryId::UserCaches;
        std::uint32_t count = 0;
        std::uint64_t expected_bytes = 0;

        bool operator==(const CategoryTotal&) const = default;
    };
    std::vector<CategoryTotal> per_category;  // categories with entries, in catalog order
    std::vector<CategoryId> off_by_default;   // categories with entries whose default pick is Off
    std::uint64_t total_bytes = 0;            // saturating
    std::uint64_t stuck_bytes = 0;            // saturating
    std::uint32_t count = 0;
    std::uint32_t not_default_count = 0;
    bool extra_confirm = false;

    bool operator==(const PlanSummary&) const = default;
};

// The validated list of items to clean, bound to the scan and the home it
// came from.
struct CleanPlan {
    std::vector<PlanEntry> entries;  // ascending by item id
    std::uint64_t scan_id = 0;
    std::uint64_t home_dev = 0;
    std::uint64_t home_ino = 0;

    // Refuses the whole selection at the first item that may not be cleaned.
    static std::expected<CleanPlan, PlanError> build(const ScanReport& report, const ItemIdSet& selection);

    PlanSummary summary() const;

    bool operator==(const CleanPlan&) const = default;
};

}  // namespace engine
