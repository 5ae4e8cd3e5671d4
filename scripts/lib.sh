# Shared by the scripts: paths, the test account, package checks.
# shellcheck shell=bash
set -euo pipefail

VORLIX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VORLIX_BUILD="$VORLIX_ROOT/build"
VORLIX_TEST_USER="${VORLIX_TEST_USER:-vorlix-test}"
export VORLIX_TEST_USER

# Debian packages the build, the tests and the benches need (python3-pyatspi:
# the screen reader's stand-in of scripts/bench-window --reader; orca: the
# screen reader itself, which the window's tests follow through the whole
# flow by keys and scripts/bench-window --reader measures beside;
# libglib2.0-bin: gdbus, with which the tests ask the accessibility bus where
# it listens).
VORLIX_PACKAGES=(cmake make g++ libgtest-dev acl nlohmann-json3-dev
  libimgui-dev libstb-dev libfreetype-dev libglfw3-dev xvfb xauth libx11-dev libxext-dev libxtst-dev
  libutf8proc-dev fonts-nanum fonts-dejavu-core pkg-config libatk1.0-dev libatk-bridge2.0-dev
  dbus-daemon dbus-bin at-spi2-core libatspi2.0-dev python3-pyatspi orca
  libglib2.0-bin)

# Prints a text from outside (an argument, a path) on one line, safe for a
# terminal as the program makes such text: each bidirectional embedding,
# override and isolate character (U+202A to U+202E, U+2066 to U+2069)
# becomes "?", and so does each character that is not printable (the
# controls: C0, DEL, C1) and each byte that is not UTF-8.
vorlix_shown() {
  local LC_ALL=C.UTF-8
  local text="$1"
  text="${text//[^[:print:]]/?}"
  # The bidirectional characters by their UTF-8 bytes: a $'\u' escape would
  # depend on the locale the script is read in.
  text="${text//[$'\xe2\x80\xaa'$'\xe2\x80\xab'$'\xe2\x80\xac'$'\xe2\x80\xad'$'\xe2\x80\xae'$'\xe2\x81\xa6'$'\xe2\x81\xa7'$'\xe2\x81\xa8'$'\xe2\x81\xa9']/?}"
  printf '%s' "$text"
}

# Parallel build jobs: VORLIX_JOBS when set, else every processor.
vorlix_jobs() { echo "${VORLIX_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }

# Configures a build directory once (further arguments go to cmake). Build
# trees are made under umask 022 whatever the caller's umask: started as
# root, the program and the tests run as the test account, which must reach
# the binaries (a root umask of 077 would leave build/ closed to it).
vorlix_configure() {
  local dir="$1"
  shift
  [ -f "$dir/CMakeCache.txt" ] && return 0
  (umask 022 && cmake -S "$VORLIX_ROOT" -B "$dir" "$@" >/dev/null)
}

# Builds targets of a configured build directory (all when none is named).
vorlix_build() {
  local dir="$1" targets=()
  shift
  [ $# -gt 0 ] && targets=(--target "$@")
  (umask 022 && cmake --build "$dir" -j "$(vorlix_jobs)" "${targets[@]}" -- --no-print-directory)
}

# Passes on a build's progress, read from standard input: cmake's lines for
# each step ("[ 42%] Building CXX object …", "[ 99%] Linking CXX executable
# vorlix"), each after the prefix given, on standard error. A build with
# nothing to do has no such lines, so it prints nothing.
vorlix_build_progress() {
  local prefix="$1"
  sed -u -n -E "s/^(\[ *[0-9]+%\] (Building|Linking) .*)\$/${prefix}\1/p" >&2
}

# A pass's temporary folder, TMPDIR for ctest and every test it runs: in the
# build tree, so that what a test killed at its time limit leaves behind
# goes with the pass instead of staying in the system's. Made empty when a
# pass starts, removed when it ends. Open to every account as the system's
# is (sticky): the tests drop to the test account, and those that keep root
# make trees there for it.
vorlix_test_tmp() { echo "$1/Testing/tmp"; }

vorlix_remove_test_tmp() {
  local tmp="$1"
  [ -e "$tmp" ] || [ -L "$tmp" ] || return 0
  # A root test killed before it could clear the immutable or append-only
  # flag it set would leave a file nothing removes.
  if [ "$(id -u)" -eq 0 ]; then chattr -R -f -i -a -- "$tmp" 2>/dev/null || true; fi
  rm -rf -- "$tmp" || echo "test: cannot remove the temporary folder $tmp" >&2
}

vorlix_make_test_tmp() {
  local tmp="$1"
  vorlix_remove_test_tmp "$tmp"
  mkdir -p -- "$(dirname -- "$tmp")"
  mkdir -m 1777 -- "$tmp"
  if [ "$(id -u)" -eq 0 ]; then vorlix_grant_reach "$tmp"; fi
}

# Runs the tests of a build directory through ctest (further arguments go to
# ctest), in a temporary folder of the pass's own (vorlix_test_tmp), and
# keeps the pass's summary line for vorlix_test_summary: how many passed and
# failed, the names of those that failed or skipped, and why the disabled
# ones did not run. The line is read from ctest's JUnit report, which names
# every test with its outcome on one line.
VORLIX_TEST_SUMMARY=()
vorlix_ctest() {
  local pass="$1" dir="$2" report="$2/Testing/vorlix-results.xml" status=0 tmp
  shift 2
  rm -f "$report"
  tmp="$(vorlix_test_tmp "$dir")"
  vorlix_make_test_tmp "$tmp"
  TMPDIR="$tmp" ctest --test-dir "$dir" --output-on-failure --output-junit "$report" "$@" || status=1
  vorlix_remove_test_tmp "$tmp"
  if [ ! -f "$report" ]; then
    VORLIX_TEST_SUMMARY+=("$pass: no results (ctest ran no tests)")
    return 1
  fi
  VORLIX_TEST_SUMMARY+=("$pass: $(awk '
    /^[[:space:]]*<testcase / {
      name = $0; sub(/.* name="/, "", name); sub(/".*/, "", name)
      state = $0; sub(/.* status="/, "", state); sub(/".*/, "", state)
      if (state == "run") passed++
      else if (state == "fail") failed = failed (failed == "" ? "" : ", ") name
      else if (state == "disabled") { if (name ~ /^[^.]*Bench\./) benches++; else inner++ }
      else skipped = skipped (skipped == "" ? "" : ", ") name
    }
    function count(list) { return list == "" ? 0 : split(list, parts, ", ") }
    END {
      line = (passed + 0) " passed, " count(failed) " failed"
      if (failed != "") line = line " (" failed ")"
      if (skipped != "") line = line ", " count(skipped) " skipped (" skipped ")"
      if (benches + inner > 0)
        line = line "; " (benches + inner) " disabled: " (benches + 0) " benches (run by scripts/bench* or by hand)" \
               " and " (inner + 0) " inner tests (run by their outer tests)"
      print line
    }' "$report")")
  return "$status"
}

# Prints the summary lines of the passes run so far, one a pass.
vorlix_test_summary() {
  echo "== summary" >&2
  printf '%s\n' "${VORLIX_TEST_SUMMARY[@]}"
}

# The packages of VORLIX_PACKAGES that are not installed, asked of dpkg in
# one query (a query a package costs about a second in all, before every
# scripts/run). A package dpkg has never heard of is missing too.
vorlix_missing_packages() {
  local p status missing=()
  local -A installed=()
  while read -r p status; do
    [ "$status" = "install ok installed" ] && installed[${p%%:*}]=1
  done < <(dpkg-query -W -f='${Package} ${Status}\n' "${VORLIX_PACKAGES[@]}" 2>/dev/null || true)
  for p in "${VORLIX_PACKAGES[@]}"; do
    [ -n "${installed[$p]:-}" ] || missing+=("$p")
  done
  echo "${missing[@]:-}"
}

vorlix_install_packages() {
  local missing
  missing="$(vorlix_missing_packages)"
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing Debian packages: $missing (install them as root: apt-get install $missing)" >&2
    return 1
  fi
  echo "setup: installing $missing" >&2
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >&2
}

# Creates the unprivileged test account when missing and lets it reach the
# clone (traverse every ancestor directory, read the tree). Root only.
vorlix_ensure_test_account() {
  if ! id -u "$VORLIX_TEST_USER" >/dev/null 2>&1; then
    echo "setup: creating the unprivileged account $VORLIX_TEST_USER" >&2
    useradd --create-home --shell /usr/sbin/nologin --user-group "$VORLIX_TEST_USER"
  fi
  local home
  home="$(getent passwd "$VORLIX_TEST_USER" | cut -d: -f6)"
  if [ -n "$home" ] && [ ! -d "$home" ]; then
    mkdir -p "$home"
    chown "$VORLIX_TEST_USER:" "$home"
    chmod 0700 "$home"
  fi
  vorlix_grant_reach "$VORLIX_ROOT"
}

# Lets the test account traverse every ancestor of a directory, and the
# directory itself (for a file: execute it).
vorlix_grant_reach() {
  # Absolute, so that walking up ends at / (a relative path would stop at .).
  local dir
  dir="$(realpath -m -- "$1")"
  while [ "$dir" != "/" ]; do
    if ! setpriv --reuid="$VORLIX_TEST_USER" --regid="$VORLIX_TEST_USER" --clear-groups test -x "$dir" 2>/dev/null; then
      setfacl -m "u:$VORLIX_TEST_USER:--x" "$dir"
    fi
    dir="$(dirname "$dir")"
  done
}

# Sets VORLIX_AS_TEST_USER to the command prefix that runs a command as the
# test account, with its own HOME, USER and LOGNAME.
vorlix_test_user_prefix() {
  local home
  home="$(getent passwd "$VORLIX_TEST_USER" | cut -d: -f6)"
  VORLIX_AS_TEST_USER=(setpriv --reuid="$VORLIX_TEST_USER" --regid="$VORLIX_TEST_USER" --clear-groups
    env HOME="$home" USER="$VORLIX_TEST_USER" LOGNAME="$VORLIX_TEST_USER")
}

# Runs a command as the test account.
vorlix_as_test_user() {
  vorlix_test_user_prefix
  "${VORLIX_AS_TEST_USER[@]}" "$@"
}
