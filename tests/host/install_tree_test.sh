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
# Every library the host module needs is installed beside it (the layer libraries are link checks
# the package leaves out).
missing=$(cd "$root/usr/$libdir" && LD_LIBRARY_PATH= ldd ./libthepelora_host.so | grep 'not found' || true)
[ -z "$missing" ] || fail "the host module cannot find: $missing"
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
# What software centres list: valid AppStream metadata (offline: no address is fetched) that
# launches this menu entry.
metainfo=$root/usr/share/metainfo/app.thepelora.thepelora.metainfo.xml
if [ ! -f "$metainfo" ]; then
  fail "no AppStream metainfo file"
elif ! appstreamcli validate --no-net --pedantic "$metainfo" >"$work/appstream.log" 2>&1; then
  fail "appstreamcli refused the metainfo file: $(cat "$work/appstream.log")"
elif ! grep -q '<launchable type="desktop-id">thepelora.desktop</launchable>' "$metainfo"; then
  fail "the metainfo file does not launch thepelora.desktop"
fi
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
grep -qE '(^|, )(thepelora|libApp|libapp[-_])' <<<"$depends" && fail "Depends names a library of the package: $depends"
[ -f "$work/control/md5sums" ] || fail "no md5sums"
# Debian's v2ray is a core to suggest (the package keeps a copy tunvale may run), never to
# depend on: it lacks what most nodes need.
for f in Depends Recommends; do
  grep -qw v2ray <<<"$(field "$f")" && fail "$f names v2ray: $(field "$f")"
done
grep -qw v2ray <<<"$(field Suggests)" || fail "Suggests names no v2ray: $(field Suggests)"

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
# Without root no file can be given to root: install then keeps the caller as the owner.
if [ "$(id -u)" != 0 ]; then
  cat >"$stubs/install" <<'EOF'
#!/bin/bash
a=(); while [ $# -gt 0 ]; do case "$1" in -o|-g) shift 2 ;; *) a+=("$1"); shift ;; esac; done
exec /usr/bin/install "${a[@]}"
EOF
  chmod +x "$stubs/install"
fi
# The scripts' own files (the copy of v2ray, the capability) go under DPKG_ROOT, as dpkg runs them
# for another root; dpkg-statoverride takes dpkg's own path and applies DPKG_ROOT itself.
dpkg_root=$work/dpkg-root
mkdir -p "$dpkg_root/usr/bin" "$dpkg_root/usr/libexec/thepelora"
run_script() {
  : >"$work/calls"
  DPKG_ROOT=$dpkg_root PATH="$stubs:/usr/bin:/bin" sh "$work/control/$1" "$2" ${3:+"$3"} >/dev/null 2>&1 || fail "$1 $2 failed"
}
tunvale=/usr/libexec/thepelora/tunvale
run_script postinst configure
expected="getent group thepelora-vpn
addgroup --quiet --system thepelora-vpn
dpkg-statoverride --list $tunvale
dpkg-statoverride --update --add root thepelora-vpn 0750 $tunvale
setcap cap_net_admin+ep $dpkg_root$tunvale"
[ "$(cat "$work/calls")" = "$expected" ] || fail "postinst configure on a fresh system called: $(cat "$work/calls")"
# Again (an upgrade): the group and an administrator's override stay; the capability is set
# again, since the new file has none.
touch "$work/group" "$work/override"
run_script postinst configure
expected="getent group thepelora-vpn
dpkg-statoverride --list $tunvale
setcap cap_net_admin+ep $dpkg_root$tunvale"
[ "$(cat "$work/calls")" = "$expected" ] || fail "postinst configure on an upgrade called: $(cat "$work/calls")"
run_script postrm remove
[ -s "$work/calls" ] && fail "postrm remove called: $(cat "$work/calls")"
run_script postrm purge
expected="dpkg-statoverride --list $tunvale
dpkg-statoverride --remove $tunvale
getent group thepelora-vpn
delgroup --quiet --system thepelora-vpn"
[ "$(cat "$work/calls")" = "$expected" ] || fail "postrm purge called: $(cat "$work/calls")"

# Debian's checks of a package: the copyright file, the changelog, the manual pages, hardened
# binaries, what lintian says, tunvale's --help and --version, and the copy of v2ray that the
# maintainer scripts keep in step with v2ray.
check_debian_documents() {
  local doc=$root/usr/share/doc/thepelora
  [ -f "$doc/copyright" ] || fail "no usr/share/doc/thepelora/copyright"
  head -1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    || fail "the copyright file is not machine-readable"
  for licence in BSD-3-Clause OFL-1.1; do
    grep -q "^License: $licence\$" "$doc/copyright" || fail "the copyright file has no $licence licence text"
  done
  grep -q '^Files: third_party/lwip/\*' "$doc/copyright" || fail "the copyright file does not name lwIP"
  if [ ! -f "$doc/changelog.gz" ]; then
    fail "no usr/share/doc/thepelora/changelog.gz"
  elif ! zcat "$doc/changelog.gz" | head -1 | grep -q "^thepelora ($(field Version))"; then
    fail "the changelog's first entry is not for $(field Version): $(zcat "$doc/changelog.gz" | head -1)"
  fi
  local page
  for page in man1/thepelora.1.gz man8/tunvale.8.gz; do
    if [ ! -f "$root/usr/share/man/$page" ]; then
      fail "no manual page usr/share/man/$page"
    elif command -v man >/dev/null && [ -n "$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$root/usr/share/man/$page" 2>&1 >/dev/null)" ]; then
      fail "usr/share/man/$page: $(man --warnings -E UTF-8 -l "$root/usr/share/man/$page" 2>&1 >/dev/null)"
    fi
  done
}

# Full RELRO, stack protector and fortified libc calls on every program and library; tunvale,
# which runs with CAP_NET_ADMIN, above all.
check_hardening() {
  # The sanitisers bring checks of their own and do without _FORTIFY_SOURCE: no package is built there.
  [ -n "$sanitized" ] && return
  local f
  for f in "$root/usr/bin/thepelora" "$root/usr/libexec/thepelora/tunvale" "$root/usr/$libdir"/*.so; do
    "$readelf" -lW "$f" | grep -q GNU_RELRO || fail "${f#"$root"/}: no RELRO"
    "$readelf" -dW "$f" | grep -qE '\(BIND_NOW\)|\(FLAGS\).*BIND_NOW' || fail "${f#"$root"/}: no BIND_NOW (-z now)"
  done
  local symbols
  symbols=$("$readelf" --dyn-syms -W "$root/usr/libexec/thepelora/tunvale")
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "tunvale is built without the stack protector"
  grep -qE '__[a-z_]+_chk(@|$| )' <<<"$(grep -v __stack_chk_fail <<<"$symbols")" \
    || fail "tunvale is built without _FORTIFY_SOURCE (no fortified libc call)"
}

# lintian, when installed (scripts/install-deps package): an error fails the package.
check_lintian() {
  command -v lintian >/dev/null || { echo "install tree: lintian is not installed (scripts/install-deps package); not run" >&2; return; }
  local report
  # This package is built unstripped and uncompressed to stay cheap (above); scripts/package
  # strips and compresses the one it ships.
  report=$(lintian --no-cfg -I -E --pedantic \
    --suppress-tags unstripped-binary-or-object,uses-no-compression-for-control-tarball,uses-no-compression-for-data-tarball \
    "$deb" 2>&1)
  echo "$report" | grep '^[EW]: ' >&2
  grep -q '^E: ' <<<"$report" && fail "lintian reports errors: $(grep '^E: ' <<<"$report" | tr '\n' ' ')"
  # A machine-specific tag stays a warning; the ones this package once had must not come back.
  local tags="no-copyright-file no-changelog no-manual-page"
  [ -n "$sanitized" ] || tags="$tags hardening-no-bindnow hardening-no-relro"
  for tag in $tags; do
    grep -q " $tag" <<<"$report" && fail "lintian: $(grep " $tag" <<<"$report" | tr '\n' ' ')"
  done
  # glibc 2.36 fortifies no printf-family call for Clang's C++ (it needs __va_arg_pack), so a
  # library whose only checkable calls are those (nlohmann's escapes use snprintf) keeps the
  # tag; tunvale, which carries the capability, must not.
  if [ -z "$sanitized" ] && grep -q 'hardening-no-fortify-functions \[usr/libexec/thepelora/tunvale\]' <<<"$report"; then
    fail "lintian: hardening-no-fortify-functions on tunvale"
  fi
}

# As command-line tools answer: the usage or the version on stdout, exit 0.
check_tunvale_help() {
  local tunvale=$root/usr/libexec/thepelora/tunvale out
  out=$(env -u LD_LIBRARY_PATH "$tunvale" --help 2>/dev/null) || fail "tunvale --help ended with $?"
  grep -q '^usage: tunvale' <<<"$out" && grep -q -- '--stop-when-stdin-closes' <<<"$out" || fail "tunvale --help printed: $out"
  out=$(env -u LD_LIBRARY_PATH "$tunvale" --version 2>/dev/null) || fail "tunvale --version ended with $?"
  [ "$out" = "tunvale $(field Version)" ] || fail "tunvale --version printed: $out"
  env -u LD_LIBRARY_PATH "$tunvale" --no-such-option >/dev/null 2>&1 && fail "tunvale accepted an unknown option"
}

# The program answers help and version without a display, and every place tells one version:
# the package, the program, the man pages and "О приложении".
check_program_help() {
  local program=$root/usr/bin/thepelora version out
  version=$(field Version)
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$program" --help 2>&1) || fail "thepelora --help ended with $?"
  grep -q -- '--version' <<<"$out" || fail "thepelora --help printed: $out"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$program" --version 2>&1) || fail "thepelora --version ended with $?"
  [ "$out" = "thepelora $version" ] || fail "thepelora --version printed: $out"
  for page in host/thepelora.1 Tunvale/tunvale.8; do
    grep -q "\"thepelora $version\"" "$source_dir/$page" || fail "$page names another version than $version"
  done
  grep -q "QStringLiteral(\"  v$version\")" "$source_dir/app/profile/screens/profile_blocks.cpp" \
    || fail "\"О приложении\" shows another version than the package's $version"
}

# The copy of Debian's v2ray without its file capability: made on configure, replaced when the
# trigger on /usr/bin/v2ray fires, gone with v2ray and with the package.
check_core_copy_trigger() {
  local v2ray=$dpkg_root/usr/bin/v2ray copy=$dpkg_root/usr/libexec/thepelora/v2ray
  grep -qx 'interest-noawait /usr/bin/v2ray' "$work/control/triggers" 2>/dev/null \
    || fail "the package does not watch /usr/bin/v2ray with a trigger"
  [ -x "$work/control/prerm" ] || fail "no executable prerm"
  printf '#!/bin/sh\necho v2ray 1\n' >"$v2ray" && chmod 0755 "$v2ray"
  # As Debian installs it: the capability that makes tunvale refuse it (root only).
  [ "$(id -u)" = 0 ] && setcap cap_net_bind_service=ep "$v2ray"
  rm -f "$copy"
  run_script postinst configure
  if [ ! -f "$copy" ]; then
    fail "postinst configure made no copy of v2ray"
  else
    [ "$(stat -c %a "$copy")" = 755 ] || fail "the copy of v2ray has mode $(stat -c %a "$copy")"
    [ "$(id -u)" = 0 ] && [ "$(stat -c %U:%G "$copy")" != root:root ] && fail "the copy of v2ray is $(stat -c %U:%G "$copy")"
    [ -z "$(getcap "$copy" 2>/dev/null)" ] || fail "the copy of v2ray keeps a capability: $(getcap "$copy")"
  fi
  printf '#!/bin/sh\necho v2ray 2\n' >"$v2ray"
  run_script postinst triggered /usr/bin/v2ray
  cmp -s "$v2ray" "$copy" || fail "the trigger did not refresh the copy of v2ray"
  [ -s "$work/calls" ] && fail "the trigger called more than the copy: $(cat "$work/calls")"
  rm -f "$v2ray"
  run_script postinst triggered /usr/bin/v2ray
  [ -e "$copy" ] && fail "the copy of v2ray stays after v2ray was removed"
  # Without v2ray, configure makes none; with it, prerm and postrm remove take the copy along.
  run_script postinst configure
  [ -e "$copy" ] && fail "postinst configure made a copy without v2ray"
  local s
  for s in "prerm upgrade" "prerm remove" "postrm remove"; do
    printf '#!/bin/sh\n' >"$copy"
    run_script $s
    [ -e "$copy" ] && fail "$s left the copy of v2ray"
  done
}

sanitized=$(grep -q '^PELORA_SANITIZE:BOOL=ON' "$build_dir/CMakeCache.txt" && echo 1)
check_debian_documents
check_hardening
check_tunvale_help
check_program_help
check_core_copy_trigger
check_lintian

if [ $failures -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "install tree and package: all checks passed"
