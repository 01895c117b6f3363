#!/usr/bin/env bash
# The installed application and its Debian package, checked without root: scripts/package
# packages this build (uncompressed, so it stays cheap), and the package's tree, control fields
# and maintainer scripts are checked; the installed program starts from the unpacked tree and
# loads its libraries from there.
#   install_tree_test.sh <source dir> <build dir>
set -uo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

deb=$("$source_dir/scripts/package" --no-build --no-strip --build-dir "$build_dir" --out "$work/out" --compression none) \
  || { echo "FAIL: scripts/package failed" >&2; exit 1; }
root=$work/root
dpkg-deb -x "$deb" "$root" && dpkg-deb -e "$deb" "$work/control" || { echo "FAIL: the package does not unpack" >&2; exit 1; }

# The tree: FHS places, no file of the build tree or of the tests.
libdir=$(cd "$root/usr" && find . -name libthepelora_host.so -printf '%h\n' | sed 's|^\./||')
for f in usr/bin/thepelora usr/libexec/thepelora/tunvale usr/share/applications/thepelora.desktop \
         usr/share/icons/hicolor/scalable/apps/thepelora.svg usr/share/doc/thepelora/OFL-Syne.txt; do
  [ -f "$root/$f" ] || fail "missing $f"
done
case "$libdir" in
  lib/thepelora|lib/*-linux-gnu*/thepelora) ;;
  *) fail "the libraries are in usr/$libdir, not in a private folder of the library folder" ;;
esac
for lib in App app_core PeloraLaunch PeloraLaunchWidgets PeloraResetRegistry PlatformPlugins thepelora_host \
           pelora_web_engine pelora_camera_multimedia; do
  [ -f "$root/usr/$libdir/lib$lib.so" ] || fail "missing usr/$libdir/lib$lib.so"
done
# A PNG's width and height: big-endian words at bytes 16 and 20.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }'; }
for size in 16 22 24 32 48 64 128 256 512; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/thepelora.png
  if [ ! -f "$png" ]; then
    fail "missing the ${size} px icon"
  elif [ "$(head -c 8 "$png" | od -An -c | tr -d ' ')" != '211PNG\r\n032\n' ] || [ "$(png_size "$png")" != "${size}x${size}" ]; then
    fail "the ${size} px icon is not a ${size}x${size} PNG"
  fi
done
unexpected=$(cd "$root" && find . -type f | grep -E 'test|fake|bench|fuzz|\.a$|\.h$|/include/' || true)
[ -z "$unexpected" ] || fail "files that are not the product: $unexpected"

# The menu entry is valid, names the installed program and the icon the notifications send.
if ! desktop-file-validate "$root/usr/share/applications/thepelora.desktop"; then
  fail "desktop-file-validate refused the menu entry"
fi
grep -qx 'Icon=thepelora' "$root/usr/share/applications/thepelora.desktop" || fail "the menu entry names no icon thepelora"
grep -q 'kAppIcon = "thepelora"' "$source_dir/plugins/local_notifications/freedesktop_notifications.h" \
  || fail "the notifications send another icon name than the installed one"

# Run paths: the program finds its libraries relative to itself; tunvale, which carries a file
# capability (the loader ignores \$ORIGIN there), has none and needs no library of ours.
readelf=$(command -v readelf || command -v llvm-readelf-19)
runpath() { "$readelf" -d "$1" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p'; }
[ "$(runpath "$root/usr/bin/thepelora")" = "\$ORIGIN/../$libdir" ] \
  || fail "usr/bin/thepelora's run path is '$(runpath "$root/usr/bin/thepelora")'"
[ -z "$(runpath "$root/usr/libexec/thepelora/tunvale")" ] || fail "tunvale has a run path"
for f in "$root/usr/bin/thepelora" "$root/usr/$libdir"/*.so "$root/usr/libexec/thepelora/tunvale"; do
  resolved=$(env -u LD_LIBRARY_PATH ldd "$f" 2>&1)
  if grep -q "not found" <<<"$resolved"; then fail "$f: $(grep 'not found' <<<"$resolved")"; fi
  if grep -qF "$(cd "$build_dir" && pwd)" <<<"$resolved"; then fail "$f loads from the build tree"; fi
done
if env -u LD_LIBRARY_PATH ldd "$root/usr/libexec/thepelora/tunvale" | grep -q "$root"; then
  fail "tunvale needs a library of the package"
fi

# The installed program loads its module from its own prefix: started where it finds no private
# folder for its instance socket (files stand where the runtime folder and the cache folder of
# its fallback would be), the module answers and the program ends; a module it cannot load would
# say so instead.
touch "$work/runtime" "$work/cache"
out=$(cd / && env -u LD_LIBRARY_PATH XDG_RUNTIME_DIR="$work/runtime" XDG_CACHE_HOME="$work/cache" QT_QPA_PLATFORM=offscreen \
      timeout 60 "$root/usr/bin/thepelora" thepelora://catalog 2>&1)
code=$?
[ $code = 1 ] || fail "the installed program ended with $code: $out"
grep -q 'thepelora: не удалось запустить: нет личной папки' <<<"$out" || fail "the installed program did not reach its module: $out"

# The archive's own modes and owners, as dpkg will install them: every entry root:root, none
# group- or world-writable (links aside, whose mode means nothing), tunvale 0755 (the package's
# configuration narrows it to root:thepelora-vpn 0750 with a status override).
check_archive_modes() {
  local listing line mode owner name
  listing=$(dpkg-deb -c "$deb") || { fail "dpkg-deb cannot list the package"; return; }
  while IFS= read -r line; do
    mode=$(awk '{ print $1 }' <<<"$line")
    owner=$(awk '{ print $2 }' <<<"$line")
    name=$(awk '{ print $NF }' <<<"$line")
    [ "$owner" = root/root ] || fail "$name belongs to $owner, not root/root"
    case "$mode" in
      l*) ;;
      ?????w????|????????w?) fail "$name is writable by its group or by others ($mode)" ;;
    esac
  done <<<"$listing"
  line=$(grep -E ' \./usr/libexec/thepelora/tunvale$' <<<"$listing")
  [ "$(awk '{ print $1 }' <<<"$line")" = -rwxr-xr-x ] || fail "tunvale is not 0755 in the archive: $line"
}
check_archive_modes

# Control fields.
control=$work/control/control
field() { sed -n "s/^$1: //p" "$control"; }
[ "$(field Package)" = thepelora ] || fail "Package is '$(field Package)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[[ "$(field Version)" =~ ^[0-9]+\.[0-9]+\.[0-9]+ ]] || fail "Version is '$(field Version)'"
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "no Maintainer or Description"
depends=$(field Depends)
for p in libqt6widgets6 libqt6webenginewidgets6 libqt6svg6 libqt6keychain1 libc6 libstdc++6 \
         libqt6sql6-sqlite libqt6webenginecore6-bin fonts-inter fonts-material-design-icons-iconfont adduser libcap2-bin; do
  [[ ", $depends," == *", $p "* || ", $depends," == *", $p,"* ]] || fail "Depends has no $p: $depends"
done
grep -qE '(^|, )(thepelora|libApp|libapp-core)' <<<"$depends" && fail "Depends names a library of the package: $depends"
[ -f "$work/control/md5sums" ] || fail "no md5sums"
# Debian's v2ray is no core to offer: its own file capability makes tunvale refuse it.
for f in Depends Recommends Suggests; do
  grep -qw v2ray <<<"$(field "$f")" && fail "$f names v2ray: $(field "$f")"
done

# Maintainer scripts, run against stand-ins of the tools they call, which log each call.
for s in postinst postrm; do
  [ -x "$work/control/$s" ] || { fail "no executable $s"; continue; }
  sh -n "$work/control/$s" || fail "$s is not a valid shell script"
done
stubs=$work/stubs
mkdir -p "$stubs"
for tool in getent addgroup delgroup dpkg-statoverride setcap; do
  cat >"$stubs/$tool" <<EOF
#!/bin/sh
echo "$tool \$*" >>"$work/calls"
case "$tool \$1" in
  "getent group") [ -f "$work/group" ] ;;
  "dpkg-statoverride --list") [ -f "$work/override" ] ;;
  *) exit 0 ;;
esac
EOF
  chmod +x "$stubs/$tool"
done
run_script() { : >"$work/calls"; PATH="$stubs:/usr/bin:/bin" sh "$work/control/$1" "$2" >/dev/null 2>&1 || fail "$1 $2 failed"; }
tunvale=/usr/libexec/thepelora/tunvale
run_script postinst configure
expected="getent group thepelora-vpn
addgroup --quiet --system thepelora-vpn
dpkg-statoverride --list $tunvale
dpkg-statoverride --update --add root thepelora-vpn 0750 $tunvale
setcap cap_net_admin+ep $tunvale"
[ "$(cat "$work/calls")" = "$expected" ] || fail "postinst configure on a fresh system called: $(cat "$work/calls")"
# Again (an upgrade): the group and an administrator's override stay; the capability is set
# again, since the new file has none.
touch "$work/group" "$work/override"
run_script postinst configure
expected="getent group thepelora-vpn
dpkg-statoverride --list $tunvale
setcap cap_net_admin+ep $tunvale"
[ "$(cat "$work/calls")" = "$expected" ] || fail "postinst configure on an upgrade called: $(cat "$work/calls")"
run_script postrm remove
[ -s "$work/calls" ] && fail "postrm remove called: $(cat "$work/calls")"
run_script postrm purge
expected="dpkg-statoverride --list $tunvale
dpkg-statoverride --remove $tunvale
getent group thepelora-vpn
delgroup --quiet --system thepelora-vpn"
[ "$(cat "$work/calls")" = "$expected" ] || fail "postrm purge called: $(cat "$work/calls")"

if [ $failures -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "install tree and package: all checks passed"
