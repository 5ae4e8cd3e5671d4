// The Korean phrase for every code the engine records: root states, block
// reasons, skip and failure reasons, item statuses and failed paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/clean_records.hpp"
#include "engine/report.hpp"
#include "engine/sys.hpp"

namespace ui::text {

std::string root_state(const engine::RootState& state);
std::string block_reason(const engine::BlockReason& reason);
std::string skip_reason(const engine::SkipReason& reason);
std::string fail_reason(const engine::FailReason& reason);
// None for a removed item.
std::optional<std::string> item_status(const engine::ItemStatus& status);
// The same in the wording of a dry run.
std::optional<std::string> item_status_dry(const engine::ItemStatus& status);
// The operation word is compared exactly.
std::string path_error(std::string_view op_word, int err);
std::string path_error(const engine::PathError& error);

}  // namespace ui::text
