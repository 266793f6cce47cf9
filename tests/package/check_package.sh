#!/usr/bin/env bash
# Builds the Debian package from an already-built tree and checks what a user gets: the file list, the desktop
# entry and AppStream data as installed, the dependencies, and that the installed program starts from its
# installed path (--version) with nothing from the build or source tree.
# Usage: check_package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build_dir=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "check_package: $*" >&2
    exit 1
}

cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    fail "cpack failed"
}
deb=$(find "$work/out" -maxdepth 1 -name 'telsoren_*_amd64.deb' -o -maxdepth 1 -name 'telsoren_*.deb' | head -n1)
[ -n "$deb" ] || fail "no telsoren_*.deb made"
echo "check_package: $(basename "$deb") is $(stat -c %s "$deb") bytes"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
for expected in /usr/bin/telsoren /usr/bin/telsoren-fcsim \
    /usr/share/applications/org.telsoren.Telsoren.desktop \
    /usr/share/metainfo/org.telsoren.Telsoren.metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/telsoren.svg \
    /usr/share/doc/telsoren/README; do
    grep -qx "$expected" "$work/files" || fail "$expected is missing from the package"
done
for size in 16 22 24 32 48 64 128 256; do
    grep -qx "/usr/share/icons/hicolor/${size}x${size}/apps/telsoren.png" "$work/files" ||
        fail "the ${size}x${size} icon is missing"
done
unexpected=$(grep -v '/$' "$work/files" | grep -v -E '^/usr/(bin|share/(applications|metainfo|icons|doc/telsoren))/' || true)
[ -z "$unexpected" ] || fail "unexpected files: $(echo "$unexpected" | tr '\n' ' ')"

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libqt6serialport6 libqcustomplot2.1-qt6 libsdl2-2.0-0 qt6-qpa-plugins \
    qt6-translations-l10n; do
    [[ ",$depends," == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done
description=$(dpkg-deb -f "$deb" Description)
[[ "$description" == *dialout* ]] || fail "the description says nothing of the dialout group"
[[ "$description" == *ModemManager* ]] || fail "the description says nothing of ModemManager"

dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/org.telsoren.Telsoren.desktop"
grep -qx 'Exec=telsoren' "$work/root/usr/share/applications/org.telsoren.Telsoren.desktop" ||
    fail "the desktop entry does not start telsoren"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/org.telsoren.Telsoren.metainfo.xml" >"$work/as.log" 2>&1 || {
    cat "$work/as.log" >&2
    fail "appstreamcli validate failed"
}

for program in telsoren telsoren-fcsim; do
    for tree in "$source_dir" "$build_dir"; do
        if grep -q -a -F "$tree" "$work/root/usr/bin/$program"; then
            fail "the installed $program names $tree"
        fi
    done
done

# Started from a different folder, with no hint where the build is.
cd "$work"
version=$(env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen "$work/root/usr/bin/telsoren" --version)
[[ "$version" == "telsoren "* ]] || fail "telsoren --version said: $version"
"$work/root/usr/bin/telsoren-fcsim" --help >/dev/null || fail "telsoren-fcsim --help failed"
echo "check_package: $version; all checks passed"
