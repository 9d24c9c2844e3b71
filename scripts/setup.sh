#!/usr/bin/env bash
# Installs, through apt-get and only when missing, what the build and the tests need.
# Idempotent: with everything present it only asks dpkg and returns.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-dev
  googletest libbenchmark-dev nlohmann-json3-dev
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  wine wine32:i386
  chromium
  # The live page's HTTP and WebSocket server (Boost.Beast, header-only) and its browser test.
  libboost-dev python3-websocket
  tshark can-utils python3-can python3-canmatrix
  # The Python module (pybind11), its tests and the pictures of docs/python.md.
  python3-dev pybind11-dev python3-numpy python3-pandas python3-pytest python3-matplotlib
)

installed() {
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

# The chart library of the HTML reports, at the version its lockfile pins; the build embeds it.
install_report_assets() {
  local dir=third_party/uplot
  local pinned installed_version=""
  pinned=$(node -p "require('./$dir/package-lock.json').packages['node_modules/uplot'].version")
  [ -f "$dir/node_modules/uplot/package.json" ] &&
    installed_version=$(node -p "require('./$dir/node_modules/uplot/package.json').version")
  [ "$installed_version" = "$pinned" ] && return 0
  echo "setup: installing the report's chart library $pinned (npm ci)"
  (cd "$dir" && npm ci --no-audit --no-fund --silent)
}

cd "$(dirname "$0")/.."

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
# Any Node.js with npm will do; Debian's npm would clash with one installed from elsewhere.
command -v npm >/dev/null || missing+=(nodejs npm)
if [ ${#missing[@]} -eq 0 ]; then
  install_report_assets
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
# tshark's package asks whether non-superusers may capture; the tests only read files: no.
echo "wireshark-common wireshark-common/install-setuid boolean false" | $sudo debconf-set-selections
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
install_report_assets
