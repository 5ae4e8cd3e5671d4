/*
 * Turns engine home errors into Korean user messages and writes the "cannot open home" line to
 * standard error; os_error_text forwards to the engine's shared OS-error formatter.
 */
#include "cli/startup.hpp"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine/format.hpp"

namespace cli {

std::string os_error_text(int err) { return engine::format::os_error_text(err); }

std::string home_error_text(const engine::HomeError& error) {
    using K = engine::HomeError::Kind;
    switch (error.kind) {
        case K::RunningAsRoot: return "root 로는 실행하지 않습니다";
        case K::NoPasswdEntry: return "사용자 계정 정보에서 홈을 찾지 못했습니다";
        case K::NotAbsolute: return "절대 경로가 아닙니다";
        case K::TooShallow: return "경로가 너무 얕습니다(구성 요소가 둘 이상이어야 합니다)";
        case K::NotDirectory: return "디렉터리가 아닙니다";
        case K::NotOwnedByUser: return "현재 사용자의 디렉터리가 아닙니다";
        case K::MissingFixtureMarker:
            return "표지 파일(.vorlix-fixture)이 없거나 내용이 다릅니다. --home 은 시험용 홈만 받습니다";
        case K::OverlapsLiveHome:
            return "실제 홈과 겹칩니다. --home 으로 실제 홈이나 그 안팎을 가리킬 수 없습니다";
        // An I/O error shows the system's text followed by its errno value.
        case K::Io: return os_error_text(error.err) + " (errno " + std::to_string(error.err) + ")";
    }
    // Reached only for a kind value outside the listed enumerators, and gives an empty text.
    return {};
}

void print_home_error(const engine::HomeError& error) {
    std::string line = "vorlix: 홈을 열 수 없습니다: ";
    line += home_error_text(error);
    line += "\n";
    // Written as one block and flushed at once, so the whole line appears together.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace cli
