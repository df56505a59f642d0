# shellcheck shell=bash
# Installs the Debian packages named, those not installed yet, with apt-get: directly when run
# as root, through sudo when sudo can be used, and otherwise stops with one sentence saying what
# to run as root. Sourced by the other scripts.

# What the stop sentence asks root to run: the script the user started, unless a caller that
# runs several installers (test-all.sh) names them all.
: "${HEAPSWEEP_ROOT_COMMAND:=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")}"
export HEAPSWEEP_ROOT_COMMAND

# Why root is out of reach, or "" when commands can run as root.
root_unavailable_reason() {
  if [ "$(id -u)" -eq 0 ]; then
    return 0
  fi
  if ! command -v sudo >/dev/null 2>&1; then
    echo "sudo is not installed"
  elif sudo -n true 2>/dev/null; then
    return 0
  elif ! [ -t 0 ]; then
    # sudo would ask for a password, with no terminal to ask on.
    echo "sudo needs a password with no terminal to ask for it"
  elif ! sudo -v; then
    echo "sudo refused $(id -un)"
  fi
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  else
    sudo "$@"
  fi
}

# Stops unless commands can run as root; `$1` says what root is needed for.
require_root() {
  local reason
  reason=$(root_unavailable_reason)
  if [ -n "$reason" ]; then
    echo "$(basename "$0"): $1 needs root, and $reason: run \`$HEAPSWEEP_ROOT_COMMAND\` as root, then run this again." >&2
    exit 1
  fi
}

ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  if [ "${#missing[@]}" -eq 0 ]; then
    # Said, so that a run with nothing to do is not mistaken for one that did nothing.
    echo "$(basename "$0"): all there: $*"
    return 0
  fi
  require_root "installing ${missing[*]}"
  echo "Installing: ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "${missing[@]}"
}
