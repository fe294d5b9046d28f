# A progress line for a long step that prints nothing of its own, for the scripts in tools/
# to source: `ticking LABEL COMMAND...` runs COMMAND and, every PROGRESS_SECONDS (10)
# seconds while it runs, prints "LABEL: N s" and what `progress_note`, when the caller
# defines it, has to add (a count of tests done, the fuzzer's last status line). Returns
# COMMAND's exit status.
ticking() {
  local label=$1 ticker status
  shift
  (
    start=$SECONDS
    # The ticker ends with the script ($$), however the script ends.
    while sleep "${PROGRESS_SECONDS:-10}" && kill -0 $$ 2>/dev/null; do
      echo "$label: $((SECONDS - start)) s$(declare -F progress_note >/dev/null && progress_note)"
    done
  ) &
  ticker=$!
  "$@" && status=0 || status=$?
  kill "$ticker" 2>/dev/null || true
  wait "$ticker" 2>/dev/null || true
  return $status
}
