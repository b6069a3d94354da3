# shellcheck shell=bash
# A virtual display of a script's own, sourced by the scripts that show windows under Xvfb.

# start_display SIZE FOLDER PIDS: Xvfb with a screen of SIZE (1280x800) on the first free display
# number, which it says in FOLDER/display (its own messages in FOLDER/xvfb.log); its pid is added
# to the array named PIDS and DISPLAY exported. Fails, saying so, when it did not start in 5 s.
start_display() {
  local size=$1 folder=$2 fd
  local -n display_pids=$3
  rm -f "$folder/display"
  exec {fd}> >(cat >"$folder/display")
  Xvfb -displayfd "$fd" -screen 0 "${size}x24" -nolisten tcp >"$folder/xvfb.log" 2>&1 &
  display_pids+=($!)
  exec {fd}>&-
  for _ in $(seq 100); do
    [ -s "$folder/display" ] && break
    sleep 0.05
  done
  if [ ! -s "$folder/display" ]; then
    echo "$(basename "$0"): Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=:$(cat "$folder/display")
}
