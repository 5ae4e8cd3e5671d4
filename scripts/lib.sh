# Shared by the scripts: paths, the test account, package checks.
# shellcheck shell=bash
set -euo pipefail

VORLIX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VORLIX_BUILD="$VORLIX_ROOT/build"
VORLIX_TEST_USER="${VORLIX_TEST_USER:-vorlix-test}"
export VORLIX_TEST_USER

# Debian packages the build and the tests need.
VORLIX_PACKAGES=(cmake make g++ libgtest-dev acl nlohmann-json3-dev
  libimgui-dev libstb-dev libglfw3-dev libgl-dev libgl1-mesa-dri xvfb xauth libx11-dev fonts-nanum fonts-dejavu-core)

vorlix_jobs() { nproc 2>/dev/null || echo 2; }

vorlix_missing_packages() {
  local p missing=()
  for p in "${VORLIX_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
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

# Lets the test account traverse every ancestor of a directory.
vorlix_grant_reach() {
  local dir="$1"
  while [ "$dir" != "/" ]; do
    if ! setpriv --reuid="$VORLIX_TEST_USER" --regid="$VORLIX_TEST_USER" --clear-groups test -x "$dir" 2>/dev/null; then
      setfacl -m "u:$VORLIX_TEST_USER:--x" "$dir"
    fi
    dir="$(dirname "$dir")"
  done
}

# Runs a command as the test account.
vorlix_as_test_user() {
  local home
  home="$(getent passwd "$VORLIX_TEST_USER" | cut -d: -f6)"
  setpriv --reuid="$VORLIX_TEST_USER" --regid="$VORLIX_TEST_USER" --clear-groups \
    env HOME="$home" USER="$VORLIX_TEST_USER" LOGNAME="$VORLIX_TEST_USER" "$@"
}
