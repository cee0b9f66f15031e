# Helpers shared by the scripts: sourced, never run.

# Runs a command as root: directly when we are root, else through sudo.
as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the Debian packages of the arguments that are not installed yet (one apt run).
ensure_packages() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "== installing: ${missing[*]}" >&2
  as_root apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive as_root apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends "${missing[@]}" >/dev/null
}

# Makes `apt-get source PACKAGE` work: adds deb-src twins of the configured Debian entries when
# apt knows no source for PACKAGE yet.
ensure_deb_src() {
  local package=$1 list=/etc/apt/sources.list.d/reelhaul-deb-src
  if apt-cache showsrc "$package" 2>/dev/null | grep -q "^Package: $package\$"; then return 0; fi
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | as_root tee "$list.sources" >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list | as_root tee "$list.list" >/dev/null
  fi
  as_root apt-get -o DPkg::Lock::Timeout=900 update -qq
  if ! apt-cache showsrc "$package" 2>/dev/null | grep -q "^Package: $package\$"; then
    echo "no source package $package available from apt (deb-src)" >&2
    return 1
  fi
}
