// The pieces the review's two tables share: a table of fixed columns with
// a frozen header row, striped rows and a vertically scrolling body, and
// cells whose text is centred vertically, cut with an ellipsis at the
// column's edge or right-aligned. Texts are drawn as given, never read as
// formats or labels.
#pragma once

#include <span>
#include <string_view>

#include <imgui.h>

#include "ui/views/review/columns.hpp"
#include "ui/views/view_style.hpp"

namespace ui::views {

// The table's body scrolls from this height on; it takes the rest of the
// area when that is taller.
inline constexpr float TABLE_MIN_HEIGHT = 200.0f;
inline constexpr float TABLE_HEADER_HEIGHT = 24.0f;

// Begins the table `id` with one fixed column per rule, its widths computed
// for the table's own width this frame. On true, call end_table.
bool begin_table(const char* id, std::span<const ColumnRule> rules);
void end_table();

// Starts a row of `height` (the header row when `header`) and remembers the
// height so that the cells can centre their contents in it.
void table_row(float height, bool header = false);

// Moves the cursor down so that something `content_height` high sits in the
// middle of the current row's cell.
void centre_in_row(float content_height);

// The text in `colour`, cut at the cell's right edge with an ellipsis.
// Returns whether the pointer is over the cell's line.
bool clipped_text(std::string_view text, ImU32 colour);
// The text in `colour` with its right edge at the cell's right edge.
void right_aligned_text(std::string_view text, ImU32 colour);

// A header cell's caption, centred in the header row and right-aligned
// when asked.
void header_caption(const ViewStyle& style, std::string_view text, bool right);

// A tooltip holding the text, wrapped so that a long path stays on screen.
void text_tooltip(std::string_view text);

}  // namespace ui::views
