#!/usr/bin/env bash
# Makes the Debian package registron_<version>_<arch>.deb from an already built tree:
#   scripts/package.sh [BUILD_DIR [OUT_DIR]]      (defaults: build, and the package goes there)
# The tree is installed into a temporary root under /usr, the dependencies are read from the
# binaries (dpkg-shlibdeps), and the path of the package is printed last.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build}")"
out="$(realpath -m "${2:-$build}")"
if [ ! -f "$build/CMakeCache.txt" ] || [ ! -x "$build/bin/registron" ]; then
  echo "package: $build is not a built tree; build it first: ./scripts/test.sh or cmake --build build" >&2
  exit 1
fi
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || { echo "package: no project version in $build/CMakeCache.txt" >&2; exit 1; }
arch="$(dpkg --print-architecture)"
deb="$out/registron_${version}_${arch}.deb"

work="$(mktemp -d /tmp/registron-package.XXXXXX)"
trap 'rm -rf "$work"' EXIT
# dpkg-shlibdeps and dpkg-gencontrol read a source tree's debian/ directory
mkdir -p "$work/debian"
stage="$work/debian/registron"
cp "$root/packaging/debian/control" "$work/debian/control"

DESTDIR="$stage" cmake --install "$build" --prefix /usr --strip >/dev/null
# what Debian's own packaging leaves out of stripped binaries too
modules=("$stage"/usr/lib/registron/*.so)
strip --remove-section=.comment --remove-section=.note "$stage"/usr/bin/* "${modules[@]}"

# the dates in the package are those of the last commit, so that the same tree makes the same package
when="$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)"
export SOURCE_DATE_EPOCH="$when"
maintainer="$(sed -n 's/^Maintainer: //p' "$root/packaging/debian/control")"
{
  echo "registron ($version) unstable; urgency=medium"
  echo
  echo "  * Version $version."
  echo
  echo " -- $maintainer  $(date -R -u -d "@$when")"
} >"$work/debian/changelog"

# Debian's places and forms for the documentation
doc="$stage/usr/share/doc/registron"
install -d "$doc"
install -m 644 "$root/packaging/debian/copyright" "$doc/copyright"
gzip -9n -c "$work/debian/changelog" >"$doc/changelog.gz"
gzip -9n "$stage"/usr/share/man/man1/*.1

find "$stage" -type d -exec chmod 755 {} +
find "$stage" -type f -exec chmod 644 {} +
chmod 755 "$stage"/usr/bin/*
find "$stage" -exec touch -h -d "@$when" {} +

(
  cd "$work"
  mkdir -p "$stage/DEBIAN"
  # the modules loaded on demand are read too; libxlsxwriter, opened by name, is in control
  dpkg-shlibdeps -Tdebian/registron.substvars debian/registron/usr/bin/* debian/registron/usr/lib/registron/*.so
  dpkg-gencontrol -pregistron -Tdebian/registron.substvars -P"$stage" -fdebian/files
)
(cd "$stage" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

mkdir -p "$out"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
