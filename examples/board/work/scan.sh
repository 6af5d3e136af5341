# The virus scan of the check batches: each batch sources this file from
# its own directory before it checks the archive, with the batch's own $1
# (the upload) and $2 (the node work directory, ending with a slash). It
# writes what it did to standard output, each line beginning "scan:", which
# the checker puts in its log.
#
# The scanner is ClamAV's, which looks inside archives itself:
#   - clamdscan --fdpass when the clamd daemon answers (the daemon usually
#     runs as another user: --fdpass hands it the open upload, not its path);
#   - else clamscan, which loads the signatures itself on every upload.
# An infected upload: infected.dat in the node work directory, its first
# line the finding (the virus name the scanner printed), and the batch ends
# here with status 0 (its check is done), its archive unchecked; the
# checker then holds it out of the file area. An encrypted archive, which
# no scanner can look into, is a finding too (Heuristics.Encrypted.Zip and
# the like: clamscan is given --alert-encrypted=yes, and clamd needs
# "AlertEncrypted yes" in clamd.conf), so the sysop looks at it before it
# reaches the file area.
# An upload the scanner could not look into whole is not scanned: it
# leaves unscanned.dat in the node work directory, its first line the
# reason, and the batch goes on to check the archive; the checker decides
# by its scan setting whether such an upload is held. The reasons:
#   no scanner            none on PATH (nor scan.sh beside the batch);
#   no signatures         the scanner runs but loads no database;
#   scanner error: ...    neither infected nor clean, or no result in time;
#   limit exceeded (NAME) past one of the scanner's limits (its finding
#                         Heuristics.Limits.Exceeded.*: clamscan is given
#                         --alert-exceeds-max=yes, and clamd needs
#                         "AlertExceedsMax yes"); never a virus finding.
#
# The environment:
#   KESTRON_SCAN             the checker's scan setting: required, optional
#                            or off (unset or anything else: optional).
#                            With off nothing is scanned and nothing is
#                            left; the output says "scan: off".
#   KESTRON_SCAN_SECONDS     the scan's bound in whole seconds, 1 to 540
#                            (default 300). A value that is no number, or
#                            begins with 0, gets the default; one over 540
#                            is taken as 540, so that the scan ends with
#                            a minute of the checker's 10 minutes for the
#                            whole batch left for the archive's check.
#                            Either is said on the output. A scan that runs
#                            out is a scanner error.
#   KESTRON_CLAMAV_DATABASE  a signature database, directory or file: when
#                            set, clamscan scans with it (--database) and
#                            the daemon is not asked.
#   KESTRON_CLAMD_CONFIG     clamd's configuration file for clamdscan
#                            (--config-file; default clamdscan's own,
#                            /etc/clamav/clamd.conf on Debian).
# Signature updates are the sysop's: freshclam, or the clamav-freshclam
# service.

# Runs `scanner` with the rest as its arguments, bounded by $scan_left
# seconds, standard input /dev/null, its output into $scan_output.
kestron_scan_run() {
  timeout --foreground -k 5 "$scan_left" "$@" </dev/null >"$scan_output" 2>&1
}

# Whether clamd answers a ping within the bound.
kestron_scan_daemon_answers() {
  timeout --foreground -k 5 "$scan_left" clamdscan \
    ${KESTRON_CLAMD_CONFIG:+"--config-file=$KESTRON_CLAMD_CONFIG"} --ping=1 \
    </dev/null >/dev/null 2>&1
}

# The seconds since the epoch, or 0 when there is no date on PATH (the
# bound is then not shortened by what the daemon's answer took).
kestron_scan_now() {
  date +%s 2>/dev/null || echo 0
}

# The seconds left of the bound that began at $scan_start: at least 1.
kestron_scan_time_left() {
  scan_left=$((scan_start + scan_seconds - $(kestron_scan_now)))
  [ "$scan_left" -ge 1 ] || scan_left=1
}

# Leaves unscanned.dat in the node work directory $1, its first line the
# reason $2, and says "scan: $3" (default: the reason) on the output.
kestron_scan_not_done() {
  rm -f "${1}unscanned.dat" 2>/dev/null
  printf '%s\n' "$2" >"${1}unscanned.dat"
  echo "scan: ${3:-$2}"
}

# Whether the scanner's output in $scan_output says that it loaded no
# signatures: none there, or a database that does not load.
kestron_scan_no_signatures() {
  grep -q -e '^LibClamAV Error: .*\(database\|cl_load\)' -e '^ERROR: .*database' \
    "$scan_output" 2>/dev/null
}

# Scans the upload $1 for the node work directory $2.
kestron_scan() {
  if [ "${KESTRON_SCAN:-}" = off ]; then
    echo "scan: off"
    return 0
  fi
  scan_seconds=${KESTRON_SCAN_SECONDS:-300}
  # Decimal digits only, without a leading 0: the shell's test and
  # arithmetic would stop at "08" and read "010" as octal.
  case $scan_seconds in
    '' | *[!0-9]* | 0* | ??????*) scan_seconds=0 ;;
  esac
  if [ "$scan_seconds" -lt 1 ]; then
    echo "scan: KESTRON_SCAN_SECONDS is no number of seconds from 1 to 99999: 300 s"
    scan_seconds=300
  elif [ "$scan_seconds" -gt 540 ]; then
    echo "scan: KESTRON_SCAN_SECONDS is over 540, the most the checker's 10 minutes leave: 540 s"
    scan_seconds=540
  fi
  scan_start=$(kestron_scan_now)
  scan_left=$scan_seconds
  scan_with=
  if [ -n "${KESTRON_CLAMAV_DATABASE:-}" ]; then
    if command -v clamscan >/dev/null 2>&1; then
      scan_with=clamscan
    else
      kestron_scan_not_done "$2" "no scanner: no clamscan for KESTRON_CLAMAV_DATABASE" \
        "KESTRON_CLAMAV_DATABASE is set but there is no clamscan on PATH: nothing scanned"
      return 0
    fi
  elif command -v clamdscan >/dev/null 2>&1 && kestron_scan_daemon_answers; then
    scan_with=clamdscan
  elif command -v clamscan >/dev/null 2>&1; then
    scan_with=clamscan
  elif command -v clamdscan >/dev/null 2>&1; then
    kestron_scan_not_done "$2" "scanner error: clamd does not answer clamdscan, and there is no clamscan"
    return 0
  else
    kestron_scan_not_done "$2" "no scanner: no clamdscan or clamscan on PATH" \
      "no virus scanner (clamdscan, clamscan) on PATH: nothing scanned"
    return 0
  fi

  scan_output=$(mktemp) || {
    kestron_scan_not_done "$2" "scanner error: no temporary file for the scanner's output"
    return 0
  }
  kestron_scan_time_left
  if [ "$scan_with" = clamdscan ]; then
    kestron_scan_run clamdscan --fdpass --no-summary --infected \
      ${KESTRON_CLAMD_CONFIG:+"--config-file=$KESTRON_CLAMD_CONFIG"} -- "$1"
  else
    kestron_scan_run clamscan --no-summary --infected --alert-encrypted=yes \
      --alert-exceeds-max=yes \
      ${KESTRON_CLAMAV_DATABASE:+"--database=$KESTRON_CLAMAV_DATABASE"} -- "$1"
  fi
  scan_status=$?
  case $scan_status in
    0)
      echo "scan: clean ($scan_with)"
      ;;
    1)
      # "NAME: FINDING FOUND": the finding follows the last ": " of such a
      # line, whatever the upload's name holds. A limit exceeded is no
      # virus: the last other finding is the upload's, if there is one.
      scan_found=$(sed -n 's/^.*: \(.*\) FOUND$/\1/p' "$scan_output" |
        tr -cd '[:graph:] \n')
      rm -f "$scan_output"
      scan_finding=$(printf '%s\n' "$scan_found" |
        grep -v -e '^Heuristics\.Limits\.Exceeded\.' -e '^$' | tail -n 1)
      scan_limit=$(printf '%s\n' "$scan_found" |
        grep '^Heuristics\.Limits\.Exceeded\.' | tail -n 1)
      if [ -z "$scan_finding" ] && [ -n "$scan_limit" ]; then
        kestron_scan_not_done "$2" "limit exceeded ($scan_limit)" \
          "limit exceeded ($scan_limit): not scanned whole ($scan_with)"
        return 0
      fi
      [ -n "$scan_finding" ] || scan_finding="unnamed finding"
      rm -f "${2}infected.dat"
      printf '%s\n' "$scan_finding" >"${2}infected.dat"
      echo "scan: infected: $scan_finding ($scan_with)"
      exit 0
      ;;
    124 | 137)
      kestron_scan_not_done "$2" "scanner error: $scan_with gave no result within $scan_seconds s"
      ;;
    *)
      if kestron_scan_no_signatures; then
        kestron_scan_not_done "$2" "no signatures: $scan_with loads no signature database" \
          "scanner error: no signatures: $scan_with loads no signature database"
      else
        kestron_scan_not_done "$2" "scanner error: $scan_with ended with status $scan_status"
      fi
      sed -n 's/^/scan: /p' "$scan_output" | head -n 20
      ;;
  esac
  rm -f "$scan_output"
  return 0
}

kestron_scan "$1" "$2"
