# Helpers shared by the scripts: sourced, never run.

# Runs a command as root: directly when we are root, else through sudo.
as_root() {
  if [ "$(id -u)" = 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "needs root for: $* (run this as root, or install sudo)" >&2
    return 1
  fi
}

# Runs apt-get as root, waiting up to 15 minutes for another apt or dpkg to finish. apt-get
# waits for dpkg's lock by itself, but gives up at once on the package lists' lock that a
# running `apt-get update` holds, so that refusal is retried here.
apt_get() {
  local waited=0 err status
  while :; do
    status=0
    err=$(as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 "$@" 2>&1 >/dev/null) || status=$?
    case "$status:$err" in
      0:*) [ -z "$err" ] || printf '%s\n' "$err" >&2; return 0 ;;
      *"Could not get lock"*) [ "$waited" -lt 900 ] || { printf '%s\n' "$err" >&2; return "$status"; } ;;
      *) printf '%s\n' "$err" >&2; return "$status" ;;
    esac
    [ "$waited" -gt 0 ] || echo "== waiting for another apt to finish" >&2
    sleep 5
    waited=$((waited + 5))
  done
}

# Installs the Debian packages of the arguments that are not installed yet (one apt run).
ensure_packages() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "== installing: ${missing[*]}" >&2
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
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
  apt_get update -qq
  if ! apt-cache showsrc "$package" 2>/dev/null | grep -q "^Package: $package\$"; then
    echo "no source package $package available from apt (deb-src)" >&2
    return 1
  fi
}
