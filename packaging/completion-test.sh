#!/usr/bin/env bash
# The bash completion of klx56-cli against the program's own --help: after every command path
# that the help lists, Tab offers each of its subcommands and each option the help names; the
# options that take a port or a file complete those, /dev/serial/by-path names among the ports;
# a flag does not take the next word as its value.
#
# Usage: completion-test.sh KLX56_CLI COMPLETION_FILE   (CTest runs it as bash_completion)
set -euo pipefail
program=$1
completion=$2
[ -f /usr/share/bash-completion/bash_completion ] || {
  echo "completion-test: bash-completion is not installed" >&2
  exit 1
}
# bash_completion reads unset variables and ends with a status of its own.
set +eu
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
# shellcheck disable=SC1090
source "$completion"
set -u

failures=0
fail() {
  echo "FAIL  $1"
  failures=$((failures + 1))
}

# complete_at WORD...: what Tab offers with the line WORD... (the last word is the one being
# completed), one word a line, sorted.
complete_at() {
  COMP_WORDS=("$program" "$@")
  COMP_CWORD=$#
  COMP_LINE="$program $*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _klx56_cli "$program"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
offers() {
  local want=$1
  shift
  complete_at "$@" | grep -qxF -- "$want" || fail "'klx56-cli $*' does not offer $want"
}

# The help's own words, read here independently of the completion: the options are the words
# that start with a dash at the head of an indented line (-p,--port TEXT ...), the subcommands
# the first word of the lines under "Subcommands:".
options_of() {
  "$program" $1 --help | sed -n '/^Options:$/,/^$/p' | grep -E '^ +-' | sed -E 's/^ +//; s/ .*//' |
    tr ',' '\n' | grep '^-'
}
commands_of() {
  "$program" $1 --help | sed -n '/^Subcommands:$/,/^$/p' | grep -E '^ +[a-z]' | awk '{ print $1 }'
}

paths=("")
checked=()
while [ ${#paths[@]} -gt 0 ]; do
  path=${paths[0]}
  paths=("${paths[@]:1}")
  checked+=("${path:-(the program)}")
  # The completion keeps each help it asked for; asked here, in this shell, the help is there for
  # the subshells below, as it is for a user's second Tab.
  _klx56_cli_help "$program" "$path" >/dev/null
  read -ra words <<<"$path"
  for option in $(options_of "$path"); do
    offers "$option" "${words[@]}" "${option:0:2}"
  done
  for command in $(commands_of "$path"); do
    offers "$command" "${words[@]}" ""
    paths+=("${path:+$path }$command")
  done
done

# What the help must hold for the table below to mean anything: a help that printed nothing
# would pass the loop above.
required=(
  ":update" ":info" ":firmware" ":ports" ":station" ":log"
  "update:--json" "update:--all" "update:--log" "update:--station" "update:--operator"
  "update:--verbose" "update:--port" "update:--trusted-key" "station:--slot" "firmware:--verbose"
  "log:summary"
)
for entry in "${required[@]}"; do
  path=${entry%%:*} want=${entry#*:}
  read -ra words <<<"$path"
  offers "$want" "${words[@]}" ""
done

# Values: ports for --port and -p, .klx files for --file, nothing but a number for
# --max-restarts; a flag takes no value.
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/by-path" "$dir/files"
touch "$dir/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0" "$dir/ttyUSB0"
touch "$dir/files/new.klx" "$dir/files/notes.txt"
_klx56_cli_port_patterns=("$dir/ttyUSB*" "$dir/by-path/*")
for option in --port -p; do
  got=$(complete_at update "$option" "" | tr '\n' ' ')
  [ "$got" = "$dir/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0 $dir/ttyUSB0 " ] ||
    fail "'update $option' offers \"$got\", not the by-path name and ttyUSB0"
done
got=$(cd "$dir/files" && complete_at update --file "" | tr '\n' ' ')
[ "$got" = "new.klx " ] || fail "'update --file' offers \"$got\", not new.klx alone"
got=$(complete_at update --max-restarts "")
[ -z "$got" ] || fail "'update --max-restarts' offers \"$got\" as its value"
got=$(complete_at update --all --j)
[ "$got" = "--json" ] || fail "'update --all --j' offers \"$got\": --all took the next word"

echo "bash completion: ${#checked[@]} command paths checked against their --help (${checked[*]})"
[ $failures = 0 ]
