// The system's font files the window's tests read and damage.
#pragma once

namespace font_files {

inline constexpr const char* NANUM = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";
inline constexpr const char* NANUM_BOLD = "/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf";
inline constexpr const char* DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

}  // namespace font_files
