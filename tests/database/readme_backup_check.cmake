# cmake -DREADME=... -DWORK=... -DSEED=... -DLOAD=... -DSQLITE3=... -P readme_backup_check.cmake
# The README's backup while the server runs, word for word but for the
# folder it writes to, run twice on a velto.db of some hundred MB while
# another connection commits an event row every 50 ms (LOAD). Each run ends,
# leaves one consistent copy that holds every row committed before it began,
# readable by owner and group only, and no part file; the second replaces
# the first.
foreach(var README WORK SEED LOAD SQLITE3)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not set")
  endif()
endforeach()

include("${CMAKE_CURRENT_LIST_DIR}/../support/readme_block.cmake")
readme_block("${README}" "^    \\(umask 027 && " "\\)$" backup)
if(NOT backup MATCHES "/var/backups/kelvor/")
  message(FATAL_ERROR "${README} has no backup into /var/backups/kelvor:\n${backup}")
endif()
set(data "${WORK}/data")
set(backups "${WORK}/backups")
string(REPLACE "/var/backups/kelvor/" "${backups}/" backup "${backup}")

file(REMOVE_RECURSE "${WORK}")
foreach(dir "${data}" "${backups}")
  file(MAKE_DIRECTORY "${dir}")
  file(CHMOD "${dir}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
endforeach()

function(sql out database text)
  execute_process(COMMAND "${SQLITE3}" -cmd ".timeout 5000" "${database}" "${text}" TIMEOUT 60
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "sqlite3 ${database} failed (${result}): ${error}\n${text}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

# A year of event history in small: 800,000 rows, about 106 MB, in one
# transaction; then in WAL mode, as the server keeps it.
file(COPY_FILE "${SEED}" "${data}/velto.db")
sql(mode "${data}/velto.db" "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 800000)
INSERT INTO event_msg_list (BUILD_NUM, FLOOR_NUM, ROOM_NUM, MSG_TYPE, MSG_TITLE, MSG_NOTE)
SELECT 1, i % 30, i % 50, 11, 'history', printf('%.80c', 'x') FROM n;
COMMIT; PRAGMA journal_mode=WAL;")
file(SIZE "${data}/velto.db" size)
if(size LESS 100000000)
  message(FATAL_ERROR "velto.db is only ${size} bytes")
endif()

foreach(run first second)
  execute_process(COMMAND sh "${LOAD}" "${data}" 60 "${backup}" TIMEOUT 120
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
  if(NOT result EQUAL 0 OR NOT output MATCHES "status=([0-9]+)\nmilliseconds=([0-9]+)\ncommitted_before=([0-9]+)\ncommits_during=([0-9]+)")
    message(FATAL_ERROR "the ${run} backup under load did not run (${result}):\n${output}${error}")
  endif()
  set(status ${CMAKE_MATCH_1})
  set(milliseconds ${CMAKE_MATCH_2})
  set(committed_before ${CMAKE_MATCH_3})
  set(commits_during ${CMAKE_MATCH_4})
  message(STATUS "${run} backup of ${size} bytes: status ${status}, ${milliseconds} ms, "
                 "${commits_during} commits of the writer meanwhile")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the ${run} backup did not end well (status ${status}; 124: still running after 60 s):\n${backup}${error}")
  endif()
  if(commits_during LESS 1)
    message(FATAL_ERROR "the writer committed nothing while the ${run} backup ran")
  endif()

  file(GLOB copies "${backups}/*")
  list(LENGTH copies count)
  if(NOT count EQUAL 1 OR NOT copies MATCHES "/velto-[0-9-]+\\.db$")
    message(FATAL_ERROR "after the ${run} backup ${backups} holds: ${copies}")
  endif()
  sql(check "${copies}" "PRAGMA integrity_check")
  if(NOT check STREQUAL "ok")
    message(FATAL_ERROR "the ${run} copy is damaged:\n${check}")
  endif()
  sql(highest "${copies}" "SELECT max(MSG_INDEX) FROM event_msg_list")
  if(highest LESS committed_before)
    message(FATAL_ERROR "the ${run} copy ends at event ${highest}; ${committed_before} was committed before it began")
  endif()
  execute_process(COMMAND stat -c %a "${copies}" OUTPUT_VARIABLE permissions OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT permissions STREQUAL "640")
    message(FATAL_ERROR "the ${run} copy has mode ${permissions}, not 640")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
