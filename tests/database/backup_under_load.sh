#!/bin/sh
# backup_under_load.sh DIR LIMIT COMMAND
# Runs COMMAND with sh in DIR, for at most LIMIT seconds, while another
# connection commits an event row to DIR/velto.db every 50 ms, as a busy
# hotel's server does. Prints what the checks need, one NAME=VALUE a line:
# the command's status (124: cut at LIMIT), the seconds it took, the highest
# event index committed before it began, and the writer's commits while it
# ran.
set -u
dir=$1 limit=$2 command=$3
cd "$dir" || exit 2
count_rows() {
  sqlite3 -cmd '.timeout 5000' velto.db "SELECT count(*) FROM event_msg_list WHERE MSG_TITLE = 'under load'"
}
(
  while :; do
    echo "INSERT INTO event_msg_list (MSG_TYPE, MSG_TITLE) VALUES (11, 'under load');"
    sleep 0.05
  done
) | sqlite3 -cmd '.timeout 5000' velto.db &
writer=$!
# The writer is under way before the command starts.
tries=0
while [ "$(count_rows)" -lt 3 ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 200 ]; then
    kill "$writer"
    echo "the writer committed nothing" >&2
    exit 2
  fi
  sleep 0.05
done
before=$(sqlite3 -cmd '.timeout 5000' velto.db "SELECT max(MSG_INDEX) FROM event_msg_list")
rows_before=$(count_rows)
start=$(date +%s%N)
timeout "$limit" sh -c "$command"
status=$?
end=$(date +%s%N)
rows_after=$(count_rows)
kill "$writer"
wait "$writer" 2>/dev/null
echo "status=$status"
echo "milliseconds=$(( (end - start) / 1000000 ))"
echo "committed_before=$before"
echo "commits_during=$((rows_after - rows_before))"
