#!/usr/bin/env bash
# How quorvel's cost grows with the tree. One command, as root:
#
#   bench/scale.sh            # measure, then print the table and draw the plot
#   bench/scale.sh report     # only the table and the plot, from the results folder
#
# For each size it generates a tree of that many small files (0..11 KiB) plus
# three files of 64 MiB on the disk (not a tmpfs), starts the throwaway sshd of
# bench/lib.sh on 127.0.0.1, and times every command against the child program
# doing the same work by hand, with the command line quorvel runs (built by
# bench_fixture from the program's own builders): ssh first backup, unchanged
# and 1 % changed incremental ssh backups, a local-folder rclone backup,
# `ls -R` of a whole snapshot, `restore` of the whole snapshot and of one
# file, `prune` deleting one snapshot (ssh and local rclone), `check`, and
# `status` over a 100,000-line history; also rsync by hand with quorvel's line
# against the same line without -A and -X. quorvel's own CPU time and own peak
# RSS come from the preloaded bench_self_usage. Contacts nothing but 127.0.0.1.
#
# Each size's samples are written to the results folder as its commands finish,
# so that what was measured survives an interrupted run; the table and the plot
# are made from every size found there.
#
# Environment: QUORVEL_SCALE_SIZES (default "10000 100000 1000000"),
# QUORVEL_SCALE_RUNS (measured runs per side: default 3 up to 10,000 files, 1
# above), QUORVEL_SCALE_SKIP (sections left out, of: first unchanged rclone ls
# restore prune-ssh prune-rclone check status acl changed restore-one),
# QUORVEL_SCALE_OUT (results folder, default bench/results), QUORVEL_BENCH_TMP
# (where the work folder goes, default /var/tmp: a disk), QUORVEL_BENCH_BUILD,
# QUORVEL_BENCH_KEEP=1 (keep the work folder).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SIZES=${QUORVEL_SCALE_SIZES:-10000 100000 1000000}
SKIP=" ${QUORVEL_SCALE_SKIP:-} "
OUT=$(realpath -m "${QUORVEL_SCALE_OUT:-$ROOT/bench/results}")
HISTORY_LINES=100000
BIG_FILES=3
BIG_MIB=64
# shellcheck source=bench/lib.sh
. "$ROOT/bench/lib.sh"

# The commands of the table: label of quorvel's runs, label of the reference's,
# what it is, what the reference is.
COMMANDS=(
  "q-first|ref-first|ssh first backup|rsync + finalisation ssh"
  "q-inc|ref-inc|ssh incremental, tree unchanged|rsync + finalisation ssh"
  "q-changed|ref-changed|ssh incremental, 1 % of the files changed|rsync + finalisation ssh"
  "q-rclone|ref-rclone|rclone backup to a local folder|rclone copy"
  "q-check|ref-check|check (ssh)|rsync --checksum --dry-run"
  "q-ls|ref-ls|ls -R of a whole snapshot (ssh)|rsync --list-only"
  "q-restore|ref-restore|restore of the whole snapshot (ssh)|ssh + rsync"
  "q-restore-one|ref-restore-one|restore of one file (ssh)|ssh + rsync"
  "q-prune-ssh|ref-prune-ssh|prune deleting one snapshot (ssh)|ssh deletion call"
  "q-prune-rclone|ref-prune-rclone|prune deleting one snapshot (local rclone)|rm -rf"
  "q-status|-|status, 100,000-line history|-"
)

# --- report: the table and the plot from the results folder ----------------------
field() { "$MEASURE" stats "$1" "$2" 2>/dev/null | cut -d' ' -f"$3"; }
calc() { awk "BEGIN { $1 }"; }
sizes_measured() {
  local f
  for f in "$OUT"/scale-samples-*.txt; do
    [ -e "$f" ] && basename "$f" .txt | sed 's/^scale-samples-//'
  done | sort -n
}
row() { local IFS='|'; echo "| $* |"; }
fmt_ms() { [ -n "$1" ] && [ "$1" != -1.0 ] && [ "$1" != -1.00 ] && calc "v = $1; if (v >= 10000) printf \"%.1f s\", v / 1000; else printf \"%.0f ms\", v" || echo '—'; }
fmt_mib() { [ -n "$1" ] && [ "$1" != -1 ] && calc "printf \"%.1f MiB\", $1 / 1024" || echo '—'; }

report() {
  MEASURE=${MEASURE:-$BUILD/bench/bench_measure}
  [ -x "$MEASURE" ] || die "no $MEASURE: build first"
  local sizes
  mapfile -t sizes < <(sizes_measured)
  [ "${#sizes[@]}" -gt 0 ] || die "no results in $OUT"
  local table=$OUT/scale.md data=$OUT/scale.dat
  {
    echo "Samples: \`bench/results/scale-samples-N.txt\` (one line per run: label, wall ms, CPU ms of the process tree,"
    echo "largest peak RSS KiB of the tree, quorvel's own CPU ms, own peak RSS KiB, own time ms); conditions of each size"
    echo "in \`scale-conditions-N.txt\`. Medians of the runs; each ratio is the median over the rounds of quorvel's wall"
    echo "time over the reference's in the same round. Files: the small files plus $BIG_FILES of $BIG_MIB MiB."
    echo
    row ' command ' ' files ' ' quorvel wall ' ' reference ' ' ratio ' " own CPU " " own CPU / wall " " own peak RSS "
    row '---' '---:' '---:' '---:' '---:' '---:' '---:' '---:'
    local entry q ref what refwhat n s
    for entry in "${COMMANDS[@]}"; do
      IFS='|' read -r q ref what refwhat <<<"$entry"
      for n in "${sizes[@]}"; do
        s=$OUT/scale-samples-$n.txt
        grep -q "^$q " "$s" || continue
        local qw qc qr rw ratio share
        qw=$(field "$s" "$q" 2) qc=$(field "$s" "$q" 3) qr=$(field "$s" "$q" 4)
        rw='' ratio='—'
        if [ "$ref" != - ] && grep -q "^$ref " "$s"; then
          rw="$refwhat: $(fmt_ms "$(field "$s" "$ref" 2)")"
          ratio=$("$MEASURE" ratio "$s" "$q" "$ref" 2>/dev/null || echo '—')
        fi
        share=$(calc "printf \"%.2f %%\", 100 * $qc / $qw")
        row " $what " " $(printf "%'d" "$((n + BIG_FILES))") " " $(fmt_ms "$qw") " " ${rw:-—} " " $ratio " \
          " $(fmt_ms "$qc") " " $share " " $(fmt_mib "$qr") "
      done
    done
    echo
    echo "rsync by hand with quorvel's line (\`-aAX\`) against the same line without \`-A\` and \`-X\` (\`-a\`), both followed"
    echo "by the finalisation ssh call:"
    echo
    row ' files ' ' first backup -aAX ' ' first backup -a ' ' ratio ' ' unchanged incremental -aAX ' ' unchanged incremental -a ' ' ratio '
    row '---:' '---:' '---:' '---:' '---:' '---:' '---:'
    for n in "${sizes[@]}"; do
      s=$OUT/scale-samples-$n.txt
      grep -q "^nox-first " "$s" || continue
      local r1='—' r2='—' a2='—' b2='—'
      local ax=ax-first
      grep -q "^ax-first " "$s" || ax=ref-first  # results of before the pairs of their own
      r1=$("$MEASURE" ratio "$s" "$ax" nox-first 2>/dev/null || echo '—')
      if grep -q "^nox-inc " "$s"; then
        a2=$(fmt_ms "$(field "$s" ax-inc 2)") b2=$(fmt_ms "$(field "$s" nox-inc 2)")
        r2=$("$MEASURE" ratio "$s" ax-inc nox-inc 2>/dev/null || echo '—')
      fi
      row " $(printf "%'d" "$((n + BIG_FILES))") " " $(fmt_ms "$(field "$s" "$ax" 2)") " \
        " $(fmt_ms "$(field "$s" nox-first 2)") " " $r1 " " $a2 " " $b2 " " $r2 "
    done
  } >"$table"

  # Plot data: one block per command, "files own_cpu_ms own_rss_mib wall_ms ref_wall_ms".
  : >"$data"
  local titles=() entry q ref what refwhat n s
  for entry in "${COMMANDS[@]}"; do
    IFS='|' read -r q ref what refwhat <<<"$entry"
    local lines=()
    for n in "${sizes[@]}"; do
      s=$OUT/scale-samples-$n.txt
      grep -q "^$q " "$s" || continue
      local rw=NaN
      [ "$ref" != - ] && grep -q "^$ref " "$s" && rw=$(field "$s" "$ref" 2)
      lines+=("$((n + BIG_FILES)) $(field "$s" "$q" 3) $(calc "printf \"%.2f\", $(field "$s" "$q" 4) / 1024") $(field "$s" "$q" 2) $rw")
    done
    [ "${#lines[@]}" -gt 0 ] || continue
    printf '%s\n' "${lines[@]}" >>"$data"
    printf '\n\n' >>"$data"
    titles+=("$what")
  done
  if command -v gnuplot >/dev/null; then
    local plots_cpu='' plots_rss='' plots_wall='' i
    # A colour and a point shape of its own for each command.
    local colours=('#1f77b4' '#ff7f0e' '#2ca02c' '#d62728' '#9467bd' '#8c564b' '#e377c2' '#7f7f7f' '#bcbd22' '#17becf' '#000000')
    local styles=''
    for i in "${!titles[@]}"; do
      local t=${titles[$i]//\"/} style
      style="lc rgb '${colours[$((i % ${#colours[@]}))]}' pt $((i % 13 + 1)) ps 0.8"
      plots_cpu+="'$data' index $i using 1:2 with linespoints $style title \"$t\", "
      plots_rss+="'$data' index $i using 1:3 with linespoints $style title \"$t\", "
      plots_wall+="'$data' index $i using 1:4 with linespoints $style title \"$t\", '$data' index $i using 1:5 with points lc rgb '${colours[$((i % ${#colours[@]}))]}' pt 6 ps 1.4 notitle, "
    done
    gnuplot <<EOF
set terminal svg size 1500,520 dynamic enhanced font 'sans,10' background '#ffffff'
set output '$OUT/scale.svg'
set logscale xy
set grid
set key outside bottom center horizontal maxrows 4 font ',9'
set xlabel 'files'
set multiplot layout 1,3 title "quorvel at 10 k / 100 k / 1 M files (log-log)"
set title "quorvel's own CPU time (ms)"
plot ${plots_cpu%, }
set title "quorvel's own peak RSS (MiB)"
plot ${plots_rss%, }
set title 'wall time (ms): quorvel (lines) and the reference by hand (open circles)'
plot ${plots_wall%, }
unset multiplot
EOF
    say "plot: $OUT/scale.svg"
  else
    say "gnuplot is missing: no plot (scripts/install-deps.sh bench installs it)"
  fi
  cat "$table"
}

if [ "${1:-}" = report ]; then
  report
  exit 0
fi

# --- build, work folder, account, sshd ---------------------------------------------
bench_build quorvel quorvel-ssh bench_fixture bench_measure bench_self_usage
# On the disk: the point is how the commands behave on a real file system.
bench_work "${QUORVEL_BENCH_TMP:-/var/tmp}"
[ "$(df --output=fstype "$WORK" | tail -1)" != tmpfs ] || say "warning: $WORK is on a tmpfs, not a disk"
bench_sshd
mkdir -p "$OUT" "$WORK/run" && chmod 700 "$WORK/run"
# The runtime folder of every quorvel run (set here, not through `env` in
# front of quorvel: the usage probe must be preloaded into quorvel itself).
export XDG_RUNTIME_DIR="$WORK/run"

skipped() { [[ "$SKIP" == *" $1 "* ]]; }
# A configuration file of its own folder (its history beside it).
config() {  # name → path
  mkdir -p "$S/cfg-$1"
  echo "$S/cfg-$1/quorvel.toml"
}
ssh_dest() {  # folder: a fresh destination the test account owns
  mkdir -p "$1/bench" && chown -R "$USER_NAME:" "$1"
}
snapshots_in() {  # folder: its snapshot names, oldest first
  find "$1" -mindepth 1 -maxdepth 1 -type d -name '[0-9][0-9][0-9][0-9]-*' -printf '%f\n' | LC_ALL=C sort
}
words() {  # fixture arguments → the words, NUL-separated, into the array WORDS
  mapfile -d '' -t WORDS < <("$FIXTURE" "$@")
  [ "${#WORDS[@]}" -gt 0 ] || die "bench_fixture $1 gave nothing"
}
stamp() { date +%Y-%m-%dT%H-%M-%S; }
publish() {  # the samples so far, to the results folder
  cp "$RESULTS" "$OUT/scale-samples-$N.txt"
}

# rsync + finalisation by hand: the command line quorvel runs, with the
# config's target, into a new work folder of DEST; `-a` instead of `-aAX`
# with --no-acl-xattr.
by_hand_backup() {  # label config dest [--no-acl-xattr]
  fresh_second "$3/bench"
  local t rsync_argv finalize_argv
  t=$(stamp)
  words rsync-argv "$2" bench "$t"
  rsync_argv=("${WORDS[@]}")
  if [ "${4:-}" = --no-acl-xattr ]; then
    [ "${rsync_argv[1]}" = -aAX ] || die "rsync line does not begin with -aAX: ${rsync_argv[*]}"
    rsync_argv[1]=-a
  fi
  words finalize-argv "$2" bench "$t"
  finalize_argv=("${WORDS[@]}")
  record "$1" -- "${rsync_argv[@]}" --then "${finalize_argv[@]}"
}
quorvel_backup() {  # label config dest
  fresh_second "$3/bench"
  record "$1" --self -- "$QUORVEL" -c "$2" run
}
latest_of() { readlink "$1/bench/latest"; }

run_size() {
  N=$1
  S=$WORK/n$N
  RESULTS=$WORK/samples-$N.txt
  : >"$RESULTS"
  local runs=${QUORVEL_SCALE_RUNS:-}
  [ -n "$runs" ] || { if [ "$N" -le 10000 ]; then runs=3; else runs=1; fi; }
  mkdir -p "$S"
  {
    echo "files: $N small + $BIG_FILES of $BIG_MIB MiB; measured runs per side: $runs"
    echo "machine: $(nproc) CPUs ($(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1)), $(free -g | awk '/^Mem/ {print $2}') GiB," \
      "Debian $(cat /etc/debian_version), kernel $(uname -r)"
    echo "work folder: $(df --output=fstype,source "$S" | tail -1) ($(findmnt -no OPTIONS -T "$S"))"
    echo "quorvel: $("$QUORVEL" --version) ($(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo '?')), Release build;" \
      "$(rsync --version | head -1); $(rclone --version | head -1); $(ssh -V 2>&1)"
    echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
  } >"$OUT/scale-conditions-$N.txt"

  say "$N: generating the tree…"
  "$FIXTURE" tree "$S/tree" "$N"
  mkdir -p "$S/tree/big"
  local i
  for i in $(seq "$BIG_FILES"); do head -c "$((BIG_MIB << 20))" /dev/urandom >"$S/tree/big/b$i.bin"; done
  echo "tree: $(du -sh "$S/tree" | cut -f1)" >>"$OUT/scale-conditions-$N.txt"
  sync

  local inc_cfg=""  # the configuration whose destination the incrementals use
  # --- ssh first backup
  for i in $(seq "$runs"); do
    local qc rc
    qc=$(config "first-q$i") rc=$(config "first-r$i")
    { echo "notify = false"; ssh_target bench "$S/first-q$i" "$S/tree"; } >"$qc"
    { echo "notify = false"; ssh_target bench "$S/first-r$i" "$S/tree"; } >"$rc"
    ssh_dest "$S/first-q$i"
    ssh_dest "$S/first-r$i"
  done
  inc_cfg=$(config first-q1)
  INC_DEST=$S/first-q1
  if ! skipped first; then
    say "$N: ssh first backup ($runs runs each)"
    for i in $(seq "$runs"); do
      if ((i % 2)); then
        quorvel_backup q-first "$(config "first-q$i")" "$S/first-q$i"
        by_hand_backup ref-first "$(config "first-r$i")" "$S/first-r$i"
      else
        by_hand_backup ref-first "$(config "first-r$i")" "$S/first-r$i"
        quorvel_backup q-first "$(config "first-q$i")" "$S/first-q$i"
      fi
    done
    # The reference's line must be the one quorvel printed.
    local printed t
    printed=$(grep -m1 '^\$ rsync ' "$LOG")
    t=$(sed -n 's/.*\.incomplete-\([0-9T-]*\)\/$/\1/p' <<<"$printed")
    [ "$printed" = "$("$FIXTURE" rsync-line "$(config first-q1)" bench "$t" first)" ] ||
      die "rsync line differs from quorvel's: $printed"
    publish
  else
    quorvel_backup warmup "$inc_cfg" "$INC_DEST"
  fi

  # --- ls -R of the whole newest snapshot (the listing itself is not logged)
  if ! skipped ls; then
    say "$N: ls -R ($runs runs each)"
    for i in $(seq "$runs"); do
      words ls-argv "$inc_cfg" bench "$(latest_of "$INC_DEST")"
      local ls_argv=("${WORDS[@]}")
      if ((i % 2)); then
        RECORD_LOG=/dev/null record q-ls --self -- "$QUORVEL" -c "$inc_cfg" ls -t bench -R
        RECORD_LOG=/dev/null record ref-ls -- "${ls_argv[@]}"
      else
        RECORD_LOG=/dev/null record ref-ls -- "${ls_argv[@]}"
        RECORD_LOG=/dev/null record q-ls --self -- "$QUORVEL" -c "$inc_cfg" ls -t bench -R
      fi
    done
    publish
  fi

  # --- check of the newest snapshot against the (unchanged) tree
  if ! skipped check; then
    say "$N: check ($runs runs each)"
    for i in $(seq "$runs"); do
      words check-argv "$inc_cfg" bench "$(latest_of "$INC_DEST")"
      local check_argv=("${WORDS[@]}")
      if ((i % 2)); then
        record q-check --self -- "$QUORVEL" -c "$inc_cfg" check -t bench; record ref-check -- "${check_argv[@]}"
      else
        record ref-check -- "${check_argv[@]}"; record q-check --self -- "$QUORVEL" -c "$inc_cfg" check -t bench
      fi
    done
    publish
  fi

  # --- status over a 100,000-line history of four targets
  if ! skipped status; then
    say "$N: status over a $HISTORY_LINES-line history ($runs runs)"
    local scfg
    scfg=$(config status)
    {
      echo "notify = false"
      for t in nas "usb disk" cloud offsite; do rclone_target "$t" "$S/status-dest" "$S/tree"; done
    } >"$scfg"
    "$FIXTURE" history "$scfg" "$HISTORY_LINES"
    for i in $(seq "$runs"); do record q-status --self -- "$QUORVEL" -c "$scfg" status; done
    publish
  fi

  # --- unchanged incremental
  if ! skipped unchanged; then
    say "$N: ssh incremental, tree unchanged ($runs runs each)"
    for i in $(seq "$runs"); do
      if ((i % 2)); then
        quorvel_backup q-inc "$inc_cfg" "$INC_DEST"; by_hand_backup ref-inc "$inc_cfg" "$INC_DEST"
      else
        by_hand_backup ref-inc "$inc_cfg" "$INC_DEST"; quorvel_backup q-inc "$inc_cfg" "$INC_DEST"
      fi
    done
    publish
  fi

  # --- prune deleting one snapshot (the oldest), ssh: keep_last is set to all
  # but one; by hand, the deletion call of quorvel's for the then oldest one.
  prune_ssh_q() {
    local n pcfg
    n=$(snapshots_in "$INC_DEST/bench" | wc -l)
    pcfg=$(dirname "$inc_cfg")/prune.toml
    { echo "notify = false"; ssh_target bench "$INC_DEST" "$S/tree"; printf '[target.retention]\nkeep_last = %s\n' "$((n - 1))"; } >"$pcfg"
    record q-prune-ssh --self -- "$QUORVEL" -c "$pcfg" prune -t bench
  }
  prune_ssh_ref() {
    words delete-argv "$inc_cfg" bench "$(snapshots_in "$INC_DEST/bench" | head -1)"
    record ref-prune-ssh -- "${WORDS[@]}"
  }
  if ! skipped prune-ssh; then
    say "$N: prune deleting one snapshot, ssh ($runs runs each)"
    [ "$(snapshots_in "$INC_DEST/bench" | wc -l)" -gt $((2 * runs)) ] || die "too few snapshots to prune"
    for i in $(seq "$runs"); do
      if ((i % 2)); then prune_ssh_q; prune_ssh_ref; else prune_ssh_ref; prune_ssh_q; fi
    done
    publish
  fi

  # --- rclone backup to a local folder. An empty folder with an old snapshot
  # name stands for the previous snapshot (as in bench/run.sh); each new copy
  # is moved (one rename, outside the timing) to the folder the rclone prune
  # deletes from.
  local rcfg
  rcfg=$(config rclone)
  { echo "notify = false"; rclone_target bench "$S/rclone-dest" "$S/tree"; } >"$rcfg"
  mkdir -p "$S/rclone-dest/bench/2025-01-01T00-00-00" "$S/rclone-prune/bench"
  rclone_settle() {
    local old
    for old in $(snapshots_in "$S/rclone-dest/bench"); do
      [ "$old" = 2025-01-01T00-00-00 ] || mv "$S/rclone-dest/bench/$old" "$S/rclone-prune/bench/$old"
    done
    fresh_second "$S/rclone-dest/bench"
    fresh_second "$S/rclone-prune/bench"
  }
  if ! skipped rclone; then
    say "$N: rclone backup to a local folder ($runs runs each)"
    rclone_settle
    for i in $(seq "$runs"); do
      if ((i % 2)); then
        record q-rclone --self -- "$QUORVEL" -c "$rcfg" run; rclone_settle
        words rclone-copy-argv "$rcfg" bench "$(stamp)"; record ref-rclone -- "${WORDS[@]}"; rclone_settle
      else
        words rclone-copy-argv "$rcfg" bench "$(stamp)"; record ref-rclone -- "${WORDS[@]}"; rclone_settle
        record q-rclone --self -- "$QUORVEL" -c "$rcfg" run; rclone_settle
      fi
    done
    publish
  fi

  # --- restore of the whole snapshot, each run into a folder of its own. By
  # hand: the ssh call that names the snapshot's entries, then rsync reading
  # them on its standard input (the tree's one entry).
  restore_by_hand() {  # label to [path]
    local snap names rsync_argv
    snap=$(latest_of "$INC_DEST")
    words restore-names-argv "$inc_cfg" bench "$snap" ${3:+"$3"}
    names=("${WORDS[@]}")
    words restore-argv "$inc_cfg" bench "$snap" "$2" ${3:+"$3"}
    rsync_argv=("${WORDS[@]}")
    "$FIXTURE" restore-input "${3:-tree}" >"$S/restore-input"
    mkdir -p "$2/.quorvel-restore-bench"
    [ -d "$2/.quorvel-restore-bench" ] || die "staging folder name changed"
    record "$1" -- "${names[@]}" --then sh -c 'exec "$@" <"$0"' "$S/restore-input" "${rsync_argv[@]}"
  }
  if ! skipped restore; then
    say "$N: restore of the whole snapshot ($runs runs each)"
    for i in $(seq "$runs"); do
      if ((i % 2)); then
        record q-restore --self -- "$QUORVEL" -c "$inc_cfg" restore -t bench --to "$S/restore-q$i"
        restore_by_hand ref-restore "$S/restore-r$i"
      else
        restore_by_hand ref-restore "$S/restore-r$i"
        record q-restore --self -- "$QUORVEL" -c "$inc_cfg" restore -t bench --to "$S/restore-q$i"
      fi
    done
    publish
  fi

  # --- -A/-X: rsync + finalisation by hand with quorvel's line and with the
  # same line without -A and -X, alternating: first backup into fresh
  # destinations, then unchanged incrementals on them
  if ! skipped acl; then
    say "$N: rsync by hand with and without -A and -X ($runs runs each)"
    for i in $(seq "$runs"); do
      local acfg ncfg
      acfg=$(config "ax$i") ncfg=$(config "nox$i")
      { echo "notify = false"; ssh_target bench "$S/ax$i" "$S/tree"; } >"$acfg"
      { echo "notify = false"; ssh_target bench "$S/nox$i" "$S/tree"; } >"$ncfg"
      ssh_dest "$S/ax$i"
      ssh_dest "$S/nox$i"
      if ((i % 2)); then
        by_hand_backup ax-first "$acfg" "$S/ax$i"; by_hand_backup nox-first "$ncfg" "$S/nox$i" --no-acl-xattr
      else
        by_hand_backup nox-first "$ncfg" "$S/nox$i" --no-acl-xattr; by_hand_backup ax-first "$acfg" "$S/ax$i"
      fi
    done
    for i in $(seq "$runs"); do
      if ((i % 2)); then
        by_hand_backup ax-inc "$(config ax1)" "$S/ax1"; by_hand_backup nox-inc "$(config nox1)" "$S/nox1" --no-acl-xattr
      else
        by_hand_backup nox-inc "$(config nox1)" "$S/nox1" --no-acl-xattr; by_hand_backup ax-inc "$(config ax1)" "$S/ax1"
      fi
    done
    publish
  fi

  # --- 1 % of the files changed before every run of either side (outside the timing)
  if ! skipped changed; then
    say "$N: ssh incremental, 1 % changed ($runs runs each)"
    find "$S/tree" -type f | LC_ALL=C sort >"$S/tree-files.txt"
    local total changes=0
    total=$(wc -l <"$S/tree-files.txt")
    change_one_percent() {
      local n=$((total / 100))
      sed -n "$((changes * n % total + 1)),+$((n - 1))p" "$S/tree-files.txt" |
        while IFS= read -r f; do printf 'change %s\n' "$changes" >>"$f"; done
      changes=$((changes + 1))
    }
    for i in $(seq "$runs"); do
      if ((i % 2)); then
        change_one_percent; quorvel_backup q-changed "$inc_cfg" "$INC_DEST"
        change_one_percent; by_hand_backup ref-changed "$inc_cfg" "$INC_DEST"
      else
        change_one_percent; by_hand_backup ref-changed "$inc_cfg" "$INC_DEST"
        change_one_percent; quorvel_backup q-changed "$inc_cfg" "$INC_DEST"
      fi
    done
    publish
  fi

  # --- restore of one file
  if ! skipped restore-one; then
    say "$N: restore of one file ($runs runs each)"
    for i in $(seq "$runs"); do
      if ((i % 2)); then
        record q-restore-one --self -- "$QUORVEL" -c "$inc_cfg" restore -t bench --to "$S/one-q$i" tree/d0/f0.bin
        restore_by_hand ref-restore-one "$S/one-r$i" tree/d0/f0.bin
      else
        restore_by_hand ref-restore-one "$S/one-r$i" tree/d0/f0.bin
        record q-restore-one --self -- "$QUORVEL" -c "$inc_cfg" restore -t bench --to "$S/one-q$i" tree/d0/f0.bin
      fi
    done
    publish
  fi

  # --- prune deleting one snapshot, local rclone folder: the copies of the
  # rclone backups above (last: deleting preallocated files is slow on a disk
  # mounted with `discard`); by hand `rm -rf` of the then oldest one.
  prune_rclone_q() {
    local n pcfg
    n=$(snapshots_in "$S/rclone-prune/bench" | wc -l)
    pcfg=$(config prune-rclone)
    { echo "notify = false"; rclone_target bench "$S/rclone-prune" "$S/tree"; printf '[target.retention]\nkeep_last = %s\n' "$((n - 1))"; } >"$pcfg"
    record q-prune-rclone --self -- "$QUORVEL" -c "$pcfg" prune -t bench
  }
  prune_rclone_ref() {
    record ref-prune-rclone -- rm -rf "$S/rclone-prune/bench/$(snapshots_in "$S/rclone-prune/bench" | head -1)"
  }
  if ! skipped prune-rclone && ! skipped rclone; then
    say "$N: prune deleting one snapshot, local rclone folder ($runs runs each)"
    for i in $(seq "$runs"); do
      if ((i % 2)); then prune_rclone_q; prune_rclone_ref; else prune_rclone_ref; prune_rclone_q; fi
    done
    publish
  fi

  echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$OUT/scale-conditions-$N.txt"
  say "$N: done; removing its folder"
  if [ "$KEEP" != 1 ]; then rm -rf "$S"; fi
}

for size in $SIZES; do run_size "$size"; done
report
