// The one routine through which the services reach the file manager and
// the system settings: run_open with the arguments the services pass
// ("-R" and a path, a privacy pane's address, "-n" and a bundle).
//
// The opener is a port. Linux has no opener program of that kind (the name
// /usr/bin/open may belong to an unrelated console tool and is never run),
// so the Linux opener answers each request as honestly as it can: a reveal
// asks the file manager over D-Bus to show the item, else opens its parent
// directory; the privacy panes and starting a second instance do not exist
// here and are refused as unsupported.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/spawn.hpp"
#include "ports/services.hpp"

namespace platform {

// The arguments the services pass.
inline constexpr std::string_view REVEAL_FLAG = "-R";
inline constexpr std::string_view NEW_INSTANCE_FLAG = "-n";
inline constexpr std::string_view FULL_DISK_ACCESS_PANE =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";
inline constexpr std::string_view FILES_AND_FOLDERS_PANE =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_FilesAndFolders";

// The tools the Linux opener runs, by absolute path only.
inline constexpr std::string_view GDBUS = "/usr/bin/gdbus";
inline constexpr std::string_view XDG_OPEN = "/usr/bin/xdg-open";

// The Linux opener's refusals.
inline constexpr std::string_view NO_FULL_DISK_ACCESS_PANE = "이 시스템에는 전체 디스크 접근 권한 설정 화면이 없습니다";
inline constexpr std::string_view NO_FILES_AND_FOLDERS_PANE = "이 시스템에는 파일 및 폴더 권한 설정 화면이 없습니다";
inline constexpr std::string_view NO_NEW_INSTANCE = "이 시스템에서는 앱을 새로 띄울 수 없습니다";
inline constexpr std::string_view NO_FILE_MANAGER = "파일 관리자를 부를 도구(gdbus, xdg-open)가 없습니다";
inline constexpr std::string_view UNKNOWN_REQUEST = "이 시스템에서는 열 수 없는 요청입니다";

class Opener {
public:
    virtual ~Opener() = default;
    virtual ports::IoResult run_open(std::string_view first, std::optional<std::string_view> second) = 0;
};

class LinuxOpener final : public Opener {
public:
    explicit LinuxOpener(Spawner& spawner) : spawner_(spawner) {}
    ports::IoResult run_open(std::string_view first, std::optional<std::string_view> second) override;

private:
    ports::IoResult reveal(std::string_view path);
    Spawner& spawner_;
};

// "file://" and the path with every byte but the unreserved ones and "/"
// percent-encoded (upper-case hex), so that no byte of a file name can
// break the D-Bus call's argument.
std::string file_uri(std::string_view absolute_path);
// The directory holding an absolute path, trailing separators ignored: "/"
// for an item directly in the root, and for the root itself.
std::string parent_dir(std::string_view absolute_path);
// The gdbus arguments that ask the file manager to show one item.
std::vector<std::string> show_items_args(std::string_view absolute_path);

// The process's opener: the Linux opener over a PosixSpawner.
ports::IoResult run_open(std::string_view first, std::optional<std::string_view> second = std::nullopt);

}  // namespace platform
