# A progress line for a long step, for the scripts in tools/ to source:
#   ticking LABEL COMMAND...
# runs COMMAND with its output (standard error merged into standard output) passed on as it
# comes, and after every PROGRESS_SECONDS (10) seconds in which it printed nothing adds a
# line "LABEL: N s", with what `progress_note` adds when the caller defines it (a count of
# tests done, a fuzzer's last status line). So a step that prints nothing of its own (a
# valgrind shard, a fuzzer, gcovr) shows a line every 10 s, and one that prints as it goes
# (a build, CTest) shows its own lines and a tick only where it falls silent. Returns
# COMMAND's exit status.
ticking() {
  local label=$1
  shift
  if "$@" 2>&1 | pass_on_ "$label"; then return 0; else return "${PIPESTATUS[0]}"; fi
}

pass_on_() {
  local label=$1 start=$SECONDS line pending=""
  while :; do
    if IFS= read -r -t "${PROGRESS_SECONDS:-10}" line; then
      printf '%s%s\n' "$pending" "$line"
      pending=""
    elif [ $? -gt 128 ]; then
      pending+=$line  # a line still being written: it is printed whole when it ends
      echo "$label: $((SECONDS - start)) s$(declare -F progress_note >/dev/null && progress_note)"
    else
      [ -z "$pending$line" ] || printf '%s%s\n' "$pending" "$line"
      return 0
    fi
  done
}
