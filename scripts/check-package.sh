#!/usr/bin/env bash
# Builds the Debian package and checks it as a user's machine will see it: lintian finds no
# errors, the menu entry is valid, and once installed with dpkg the programs answer with the
# package's version, the manual pages and the bash completion are found, every document they name
# is installed and the udev rule is in place; removed again, nothing of the package is left. Installs into this machine, so it needs
# root, and refuses to touch a klx56-update that was installed before it ran.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
pkg=klx56-update

fail() {
  echo "check-package: $*" >&2
  exit 1
}
step() { echo "  ok    $*"; }

[ "$(id -u)" -eq 0 ] || fail "installing the package needs root (KLX_SKIP_PACKAGE=1 skips this check)"
if dpkg-query -W -f='${db:Status-Abbrev}' "$pkg" 2>/dev/null | grep -q '^i'; then
  fail "$pkg is installed on this machine already; remove it (dpkg -r $pkg) or skip the check with KLX_SKIP_PACKAGE=1"
fi

echo "== Debian package"
deb=$("$top/scripts/package.sh" | tail -n 1)
version=$(dpkg-deb -f "$deb" Version)
step "$(basename "$deb") built"

work=$(mktemp -d)
installed=0
cleanup() {
  [ $installed -eq 1 ] && dpkg -r "$pkg" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

# Errors fail the check; warnings are shown for whoever wants to improve the package.
if ! lintian --fail-on error "$deb" >"$work/lintian.txt" 2>&1; then
  cat "$work/lintian.txt"
  fail "lintian found errors"
fi
step "lintian: no errors ($(grep -c '^W:' "$work/lintian.txt" || true) warnings)"
grep '^W:' "$work/lintian.txt" | sed 's/^/        /' || true

dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/$pkg.desktop" || fail "menu entry not valid"
step "desktop-file-validate: clean"
# What the package puts on the machine, without the directories it shares with others.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' >"$work/files"

dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i failed"; }
installed=1
step "installed with dpkg -i"

for program in klx56-cli klx56-update klx56-sim; do
  got=$(env -u DISPLAY -u WAYLAND_DISPLAY "/usr/bin/$program" --version) ||
    fail "$program --version failed"
  [ "$got" = "$program $version" ] || fail "$program --version printed \"$got\", not \"$program $version\""
done
step "klx56-cli, klx56-update and klx56-sim --version: $version"

for page in klx56-cli klx56-update klx56-sim; do
  [ "$(man -w "$page")" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page: not found"
  # The page must also render: a broken source shows as warnings of the formatter.
  if man "$page" 2>&1 >/dev/null | grep -q .; then
    man "$page" >/dev/null
    fail "man $page: warnings"
  fi
done
step "man -w klx56-cli, klx56-update, klx56-sim"

completion=/usr/share/bash-completion/completions/klx56-cli
[ -f "$completion" ] || fail "bash completion missing"
# Tab after "klx56-cli up", and after "klx56-cli update --fo", as bash-completion runs it.
got=$(bash -c "source /usr/share/bash-completion/bash_completion; source $completion
  complete_at() { COMP_WORDS=(\"\$@\"); COMP_CWORD=\$((\$# - 1)); COMP_LINE=\"\$*\"
    COMP_POINT=\${#COMP_LINE}; _klx56_cli klx56-cli; echo \"\${COMPREPLY[*]}\"; }
  complete_at klx56-cli up; complete_at klx56-cli update --fo; complete_at klx56-cli st
  complete_at klx56-cli station --sl")
[ "$got" = $'update\n--format\nstation\n--slot' ] || fail "bash completion answered: $got"
step "bash completion in place, completing from the installed klx56-cli's help"

# Every document that the installed guide, documents and manual pages name is installed beside
# them.
docs=/usr/share/doc/$pkg
missing=()
for named in $( (cat "$docs"/*.md; for page in klx56-cli klx56-update klx56-sim; do
  zcat "/usr/share/man/man1/$page.1.gz"; done) | grep -oE '[A-Za-z0-9_-]+\.md' | sort -u); do
  [ -f "$docs/$named" ] || missing+=("$named")
done
[ ${#missing[@]} -eq 0 ] || fail "named in the installed documents but not installed: ${missing[*]}"
step "every document the guide and the manual pages name is in $docs"

rule=/usr/lib/udev/rules.d/70-klx56.rules
[ -f "$rule" ] || fail "udev rule missing"
grep -q 'TAG+="uaccess"' "$rule" && grep -q 'ENV{ID_MM_DEVICE_IGNORE}="1"' "$rule" ||
  fail "udev rule without uaccess or ModemManager exclusion"
step "udev rule in place"

dpkg -r "$pkg" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r failed"; }
installed=0
left=()
while read -r f; do
  [ -e "$f" ] || [ -L "$f" ] && left+=("$f")
done <"$work/files"
[ ${#left[@]} -eq 0 ] || fail "left behind after dpkg -r: ${left[*]}"
if dpkg-query -W -f='${db:Status-Abbrev}' "$pkg" 2>/dev/null | grep -q '^[ir]'; then
  fail "dpkg still knows $pkg: $(dpkg-query -W -f='${db:Status-Abbrev}' "$pkg")"
fi
step "removed with dpkg -r, nothing left"
