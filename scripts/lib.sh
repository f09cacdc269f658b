# Shared by the project's scripts: installing what is missing and building for the host.

# Seconds that ctest allows each test. The longest test, the end-to-end burst of 100 000
# entries, gives up on its own a minute before, so that it reports its own failure.
TEST_TIMEOUT=300

# Installs the Debian packages among "$@" that are not installed yet; quiet when all are.
ensure_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    echo "installing: ${missing[*]}"
    if [ -z "${APT_UPDATED:-}" ]; then
        $sudo apt-get update -qq
        APT_UPDATED=1
    fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

HOST_PACKAGES=(cmake ninja-build g++ libgtest-dev android-liblog-dev valgrind)

# Configures and builds the project for this machine into build/host.
build_host() {
    ensure_packages "${HOST_PACKAGES[@]}"
    cmake -S . -B build/host -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build/host
}
