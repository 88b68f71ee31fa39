# Shared by dev/run, dev/test and .ci/run. Sourced, not executed.

# What building, testing and fuzzing need on a Debian 12 machine.
LUMIVO_BUILD_PACKAGES=(cmake ninja-build ccache g++ pkg-config qt6-base-dev qt6-declarative-dev
    qt6-declarative-private-dev qt6-multimedia-dev qt6-svg-dev qcoro-qt6-dev libxss-dev libx11-dev libxext-dev
    libarchive-dev qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
    qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtqml-workerscript
    qml6-module-qtmultimedia libwayland-dev libwayland-bin wayland-protocols
    plasma-wayland-protocols libssl-dev qt6-base-private-dev)
# Making the Debian package (dev/package: dpkg-shlibdeps for its Depends) and checking it
# (lintian, desktop-file-validate, appstreamcli, xmllint).
LUMIVO_PACKAGE_PACKAGES=(dpkg-dev file lintian desktop-file-utils appstream libxml2-utils)
# Tests run the real program on a virtual X display with a private session bus, a
# notification daemon and a tray host, and drive input with xdotool; on Wayland, a headless
# sway (input with wtype, pictures with grim) and a headless weston, with Qt's wayland platform;
# the Windows host is cross-built with MinGW-w64 and run under Wine.
LUMIVO_TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
    clang-tidy qt6-declarative-dev-tools qml6-module-qtqml qml6-module-qtqml-models
    qml6-module-qttest xvfb xauth xdotool dunst dbus x11-utils x11-xserver-utils imagemagick
    python3-dbus python3-gi gir1.2-glib-2.0 libglib2.0-bin at-spi2-core gir1.2-atspi-2.0
    openbox xfwm4 sway grim wtype weston qt6-wayland jq procps
    g++-mingw-w64-x86-64-posix wine wine64 openssl python3
    "${LUMIVO_PACKAGE_PACKAGES[@]}")

# Installs whichever of the given Debian packages are missing; quick when all are present.
ensure_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The colour-scheme tests compare with a reference implementation that runs in node, which
# npm installs into the build tree. A node installed from elsewhere (with its own npm) serves.
ensure_node() {
    command -v node >/dev/null && command -v npm >/dev/null && return 0
    ensure_packages nodejs npm
}

# Every build goes through ccache (the presets name it as the compiler launcher). Paths
# under the checkout are hashed relative to it, and the working directory is left out of the
# hash, so a fresh clone in another folder reuses what an earlier one compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"

jobs() { nproc 2>/dev/null || echo 2; }
