#!/usr/bin/env bash
# Benchmarks of Quorvel against the tools it drives. One command:
#
#   bench/run.sh
#
# installs the packages it needs (scripts/install-deps.sh bench), builds the Release
# binaries, starts a throwaway sshd on a free port of 127.0.0.1 with the test
# account and a throwaway key, generates a tree of 10,000 files, runs every
# scenario several times alternating with its reference, and prints a table of
# medians, ratios and peak memory. Needs root (test account, sshd). Contacts
# nothing but 127.0.0.1. Takes a few minutes.
#
# Environment: QUORVEL_BENCH_BUILD (build folder, default build/release, the
# release preset's), QUORVEL_BENCH_RUNS (measured runs per side, default 9),
# QUORVEL_BENCH_TMP (where the work folder goes, default /dev/shm),
# QUORVEL_BENCH_KEEP=1 (keep the work folder and its logs).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=${QUORVEL_BENCH_RUNS:-9}
FILES=10000
SNAPSHOTS=20000
# shellcheck source=bench/lib.sh
. "$ROOT/bench/lib.sh"

bench_build quorvel quorvel-ssh retention_bench bench_fixture bench_measure bench_self_usage

# --- work folder, account, sshd -----------------------------------------------
# Everything the runs write goes to a tmpfs: on a disk mounted with `discard`
# deleting 10,000 files whose blocks were allocated (rclone preallocates every
# file) takes tens of seconds, which would make the command long and the
# deletions between rounds a source of noise. /tmp serves when /dev/shm is
# small (QUORVEL_BENCH_TMP chooses another folder).
WORK_PARENT=${QUORVEL_BENCH_TMP:-/dev/shm}
if [ -z "${QUORVEL_BENCH_TMP:-}" ] && [ "$(df --output=avail -k /dev/shm 2>/dev/null | tail -1)" -lt 2000000 ]; then
  WORK_PARENT=/tmp
fi
bench_work "$WORK_PARENT"
bench_sshd

say "generating $FILES files…"
"$FIXTURE" tree "$WORK/tree" "$FILES"
TREE_SIZE=$(du -sh "$WORK/tree" | cut -f1)
mkdir -p "$WORK/ssh-dest" && chown "$USER_NAME:" "$WORK/ssh-dest"

# --- configurations -------------------------------------------------------------
{ echo "notify = false"; ssh_target bench "$WORK/ssh-dest"; } >"$WORK/ssh.toml"
{ echo "notify = false"; REUSE=true ssh_target bench "$WORK/ssh-dest"; } >"$WORK/ssh-reuse.toml"
{ echo "notify = false"; rclone_target bench "$WORK/rclone-dest"; } >"$WORK/rclone.toml"
{ echo "notify = false"; ssh_target many "$WORK/many-dest"; retention; } >"$WORK/prune-ssh.toml"
{ echo "notify = false"; rclone_target many "$WORK/many-dest"; retention; } >"$WORK/prune-rclone.toml"
{
  echo "notify = false"
  for i in $(seq 1 199); do
    ssh_target "t$i" "/srv/backups/t$i"
    printf 'exclude = ["*.tmp", "node_modules", ".cache"]\n'
    ((i % 2)) && retention
  done
  rclone_target listed "$WORK/list-dest"
} >"$WORK/many.toml"
mkdir -p "$WORK/many-dest/many" "$WORK/list-dest/listed"
"$FIXTURE" snapshot-dirs "$WORK/many-dest/many" "$SNAPSHOTS"
"$FIXTURE" snapshot-dirs "$WORK/list-dest/listed" 3
chown -R "$USER_NAME:" "$WORK/many-dest"

cat >"$WORK/rsnapshot.conf" <<EOF
config_version	1.2
snapshot_root	$WORK/rsnapshot/
cmd_rsync	/usr/bin/rsync
cmd_ssh	$WORK/bin/ssh
ssh_args	-p $PORT -i $WORK/client_key -o StrictHostKeyChecking=accept-new
link_dest	1
rsync_short_args	-aAX
retain	alpha	100
lockfile	$WORK/rsnapshot.pid
backup	$USER_NAME@127.0.0.1:$WORK/tree/	bench/
EOF
# rsnapshot as it comes: its default rsync arguments (-a, without the ACLs and
# extended attributes that quorvel keeps) and its default way of making the
# new snapshot (cp -al of the previous one, then rsync into it).
cat >"$WORK/rsnapshot-default.conf" <<EOF
config_version	1.2
snapshot_root	$WORK/rsnapshot-default/
cmd_cp	/bin/cp
cmd_rsync	/usr/bin/rsync
cmd_ssh	$WORK/bin/ssh
ssh_args	-p $PORT -i $WORK/client_key -o StrictHostKeyChecking=accept-new
retain	alpha	100
lockfile	$WORK/rsnapshot-default.pid
backup	$USER_NAME@127.0.0.1:$WORK/tree/	bench/
EOF
rsnapshot -c "$WORK/rsnapshot.conf" configtest >/dev/null || die "rsnapshot configtest failed"
rsnapshot -c "$WORK/rsnapshot-default.conf" configtest >/dev/null || die "rsnapshot configtest (defaults) failed"

# --- runners --------------------------------------------------------------------
quorvel_ssh() { fresh_second "$WORK/ssh-dest/bench"; record "$1" --self -- "$QUORVEL" -c "$WORK/ssh.toml" run; }
ssh_by_hand() {
  fresh_second "$WORK/ssh-dest/bench"
  local t rsync_argv finalize_argv
  t=$(date +%Y-%m-%dT%H-%M-%S)
  mapfile -d '' -t rsync_argv < <("$FIXTURE" rsync-argv "$WORK/ssh.toml" bench "$t")
  mapfile -d '' -t finalize_argv < <("$FIXTURE" finalize-argv "$WORK/ssh.toml" bench "$t")
  record "$1" -- "${rsync_argv[@]}" --then "${finalize_argv[@]}"
}
rsnapshot_run() { record "$1" -- rsnapshot -c "$WORK/rsnapshot.conf" alpha; }
rsnapshot_default() { record "$1" -- rsnapshot -c "$WORK/rsnapshot-default.conf" alpha; }
# quorvel_ssh with reuse_connection = true: one ssh login carries the transfer
# and the finalisation.
quorvel_ssh_reuse() {
  fresh_second "$WORK/ssh-dest/bench"
  record "$1" --self -- "$QUORVEL" -c "$WORK/ssh-reuse.toml" run
}
# One ssh login with the options of the finalisation, running `true`.
ssh_login() {
  local login_argv
  mapfile -d '' -t login_argv < <("$FIXTURE" finalize-argv "$WORK/ssh.toml" bench 2000-01-01T00-00-00)
  login_argv[-1]=true
  record "$1" -- "${login_argv[@]}"
}

# Every rclone run copies the whole tree into a new folder. An empty folder
# with an old snapshot name stands for the previous snapshot, so quorvel finds
# one as in real use (a local folder has no server-side copy to reuse it). Each new copy is
# removed right after its run, outside the timing.
RCLONE_ROOT=$WORK/rclone-dest/bench
mkdir -p "$RCLONE_ROOT/2025-01-01T00-00-00"
rclone_settle() {
  local old
  for old in "$RCLONE_ROOT"/*; do
    [ "$old" = "$RCLONE_ROOT/2025-01-01T00-00-00" ] || rm -rf "$old"
  done
  fresh_second "$RCLONE_ROOT"
}
quorvel_rclone() { record "$1" --self -- "$QUORVEL" -c "$WORK/rclone.toml" run; rclone_settle; }
rclone_by_hand() {
  local copy_argv
  mapfile -d '' -t copy_argv < <("$FIXTURE" rclone-copy-argv "$WORK/rclone.toml" bench "$(date +%Y-%m-%dT%H-%M-%S)")
  record "$1" -- "${copy_argv[@]}"
  rclone_settle
}

# --- scenarios ------------------------------------------------------------------
say "1, 2, 6: ssh backup of an unchanged tree — quorvel (also with reuse_connection), rsync + finalisation by hand, rsnapshot at equal fidelity and with its defaults ($RUNS runs each)"
mkdir -p "$WORK/run" && chmod 700 "$WORK/run"
# The runtime folder of every quorvel run below (set here, not through `env`
# in front of quorvel: the usage probe must be preloaded into quorvel itself).
export XDG_RUNTIME_DIR="$WORK/run"
quorvel_ssh warmup
# The reference's argument vector must be the one quorvel printed.
printed=$(grep -m1 '^\$ rsync ' "$LOG")
stamp=$(sed -n 's/.*\.incomplete-\([0-9T-]*\)\/$/\1/p' <<<"$printed")
[ "$printed" = "$("$FIXTURE" rsync-line "$WORK/ssh.toml" bench "$stamp" first)" ] || die "rsync line differs from quorvel's"
RSYNC_LINE=$printed
ssh_by_hand warmup
rsnapshot_run warmup
rsnapshot_default warmup
quorvel_ssh_reuse warmup
# The order rotates each round, so that no side always follows the same one.
for i in $(seq "$RUNS"); do
  case $((i % 3)) in
    1) quorvel_ssh q-ssh; ssh_by_hand ref-ssh; rsnapshot_run rsnapshot; quorvel_ssh_reuse q-ssh-reuse
       rsnapshot_default rsnapshot-default ;;
    2) ssh_by_hand ref-ssh; rsnapshot_default rsnapshot-default; rsnapshot_run rsnapshot; quorvel_ssh_reuse q-ssh-reuse
       quorvel_ssh q-ssh ;;
    0) rsnapshot_run rsnapshot; quorvel_ssh_reuse q-ssh-reuse; quorvel_ssh q-ssh; rsnapshot_default rsnapshot-default
       ssh_by_hand ref-ssh ;;
  esac
  ssh_login ssh-login
done
[ -z "$(ls -A "$WORK/run/quorvel" 2>/dev/null)" ] || die "reuse_connection left a control folder behind"

say "1c: ssh backup with 1 % of the files changed — quorvel (also with reuse_connection), rsnapshot at equal fidelity and with its defaults ($RUNS runs each)"
# Before every run, measured or not, a different hundredth of the tree gets
# new contents (outside the timing), so each side sends the same amount.
find "$WORK/tree" -type f | LC_ALL=C sort >"$WORK/tree-files.txt"
CHANGES=0
change_one_percent() {
  local n=$((FILES / 100))
  sed -n "$((CHANGES * n % FILES + 1)),+$((n - 1))p" "$WORK/tree-files.txt" |
    while IFS= read -r f; do printf 'change %s\n' "$CHANGES" >>"$f"; done
  CHANGES=$((CHANGES + 1))
}
for i in $(seq "$RUNS"); do
  if ((i % 2)); then
    change_one_percent; quorvel_ssh_reuse qc-ssh-reuse; change_one_percent; rsnapshot_default rsnapshotc-default
    change_one_percent; rsnapshot_run rsnapshotc; change_one_percent; quorvel_ssh qc-ssh
  else
    change_one_percent; rsnapshot_run rsnapshotc; change_one_percent; quorvel_ssh qc-ssh
    change_one_percent; quorvel_ssh_reuse qc-ssh-reuse; change_one_percent; rsnapshot_default rsnapshotc-default
  fi
done

say "3: local rclone target — quorvel, rclone copy by hand ($RUNS runs each)"
quorvel_rclone warmup
rclone_by_hand warmup
for i in $(seq "$RUNS"); do
  if ((i % 2)); then quorvel_rclone q-rclone; rclone_by_hand ref-rclone; else rclone_by_hand ref-rclone; quorvel_rclone q-rclone; fi
  record rclone-call -- rclone lsf "$RCLONE_ROOT"
done

say "3b: rclone processes started by backups of a local and of an encrypted local target"
# A wrapper first on PATH counts the starts; outside the timings.
mkdir -p "$WORK/count-bin"
printf '#!/bin/sh\necho "$1" >>%s\nexec /usr/bin/rclone "$@"\n' "$WORK/rclone-starts.log" >"$WORK/count-bin/rclone"
chmod 755 "$WORK/count-bin/rclone"
# Each configuration in a folder of its own: the history beside it then
# records only its own runs (the one beside the other configurations records
# backups of a target of the same name to other destinations, and the run
# would refuse a destination that shows none of them).
mkdir -p "$WORK/count-local" "$WORK/count-crypt"
{ echo "notify = false"; rclone_target bench "$WORK/count-dest"; echo "[target.retention]"; echo "keep_last = 1"; } \
  >"$WORK/count-local/quorvel.toml"
{
  echo "notify = false"; rclone_target bench "$WORK/count-crypt-dest"; echo 'crypt_password = "bench passphrase"'
  echo "[target.retention]"; echo "keep_last = 1"
} >"$WORK/count-crypt/quorvel.toml"
# Prints "first/second/third": a first backup, then two that each have a
# previous snapshot and delete one (keep_last = 1).
rclone_starts() {  # config
  local n=()
  for _ in 1 2 3; do
    : >"$WORK/rclone-starts.log"
    PATH="$WORK/count-bin:$PATH" "$QUORVEL" -c "$1" run >>"$LOG" 2>&1 || die "counting run of $1 failed"
    n+=("$(wc -l <"$WORK/rclone-starts.log")")
    sleep 1.1
  done
  local IFS=/
  echo "${n[*]}"
}
STARTS_LOCAL=$(rclone_starts "$WORK/count-local/quorvel.toml")
STARTS_CRYPT=$(rclone_starts "$WORK/count-crypt/quorvel.toml")

say "4: prune --dry-run over $SNAPSHOTS snapshots, retention plan over 1,000,000 names"
for _ in $(seq 5); do
  record q-prune-ssh --self -- "$QUORVEL" -c "$WORK/prune-ssh.toml" prune --dry-run
  record q-prune-rclone --self -- "$QUORVEL" -c "$WORK/prune-rclone.toml" prune --dry-run
done
plan_ms=() plan_cpu=() plan_mib=()
for _ in 1 2 3; do
  out=$("$BUILD/bench/retention_bench")
  plan_ms+=("$(sed -n 's/^  time: \([0-9.]*\) ms wall.*/\1/p' <<<"$out")")
  plan_cpu+=("$(sed -n 's/^  time: .* wall, \([0-9.]*\) ms CPU.*/\1/p' <<<"$out")")
  plan_mib+=("$(sed -n 's/^  peak RSS: \([0-9.]*\) MiB.*/\1/p' <<<"$out")")
done

say "5: start-up (21 runs each)"
for _ in $(seq 21); do
  record q-version --self -- "$QUORVEL" --version
  record q-list --self -- "$QUORVEL" -c "$WORK/many.toml" list -t listed
done

# --- table ------------------------------------------------------------------------
cp "$RESULTS" "$BUILD/bench/last-samples.txt"
# Fields of `bench_measure stats`: 1 count, 2 median wall ms, 3 median own CPU
# ms, 4 own peak RSS KiB, 5 largest peak RSS of any process in the tree KiB,
# 6 min wall, 7 max wall.
field() { "$MEASURE" stats "$RESULTS" "$1" | cut -d' ' -f"$2"; }
calc() { awk "BEGIN { $1 }"; }
mib() { calc "printf \"%.1f\", $1 / 1024"; }
median3() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
verdict() { calc "print ($1) ? \"met\" : \"**not met**\""; }
row() { local IFS='|'; echo "| $* |"; }

q_ssh=$(field q-ssh 2) ref_ssh=$(field ref-ssh 2) rsnap=$(field rsnapshot 2) login=$(field ssh-login 2)
q_reuse=$(field q-ssh-reuse 2) rsnap_def=$(field rsnapshot-default 2)
q_rcl=$(field q-rclone 2) ref_rcl=$(field ref-rclone 2)
# Ratios: the median over the rounds of quorvel's time over its reference's.
r1=$("$MEASURE" ratio "$RESULTS" q-ssh ref-ssh) r2=$("$MEASURE" ratio "$RESULTS" q-ssh rsnapshot)
r2d=$("$MEASURE" ratio "$RESULTS" q-ssh rsnapshot-default)
r1r=$("$MEASURE" ratio "$RESULTS" q-ssh-reuse ref-ssh) r2r=$("$MEASURE" ratio "$RESULTS" q-ssh-reuse rsnapshot)
r2rd=$("$MEASURE" ratio "$RESULTS" q-ssh-reuse rsnapshot-default)
r3=$("$MEASURE" ratio "$RESULTS" q-rclone ref-rclone)
rc2=$("$MEASURE" ratio "$RESULTS" qc-ssh rsnapshotc) rc2d=$("$MEASURE" ratio "$RESULTS" qc-ssh rsnapshotc-default)
rc2r=$("$MEASURE" ratio "$RESULTS" qc-ssh-reuse rsnapshotc)
rc2rd=$("$MEASURE" ratio "$RESULTS" qc-ssh-reuse rsnapshotc-default)
hwm_ssh=$(field q-ssh 4)
p_ms=$(median3 "${plan_ms[@]}") p_cpu=$(median3 "${plan_cpu[@]}") p_mib=$(median3 "${plan_mib[@]}")
ver_cpu=$(field q-version 3) list_cpu=$(field q-list 3)
ms() { printf '%.0f ms' "$1"; }

echo
echo "Quorvel benchmarks — $(nproc) CPUs ($(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1))," \
  "Debian $(cat /etc/debian_version), $(g++ --version | head -1), $("$QUORVEL" --version), Release build"
echo "Load average at the start: $LOAD_BEFORE; at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Tree: $FILES files, $TREE_SIZE; work folder on $(df --output=fstype "$WORK" | tail -1) ($WORK_PARENT). $RUNS measured runs per side after one warm-up, alternating; medians;"
echo "each ratio is the median over the rounds of quorvel's time over the reference's in the same round."
echo "rsync line: $RSYNC_LINE"
echo
row ' # ' ' scenario ' ' quorvel ' ' reference ' ' ratio ' " quorvel's own time " " quorvel's own CPU " \
  " quorvel's own peak RSS " ' largest peak RSS of a process, quorvel run / reference ' ' target ' ' result '
row '---' '---' '---:' '---:' '---:' '---:' '---:' '---:' '---:' '---' '---'
cpu() { printf '%.1f ms' "$(field "$1" 3)"; }
own() { printf '%.0f ms' "$(field "$1" 8)"; }
rss() { printf '%s MiB' "$(mib "$(field "$1" "$2")")"; }
row ' 1 ' ' ssh backup of the unchanged tree ' " $(ms "$q_ssh") " " rsync + finalisation ssh: $(ms "$ref_ssh") " " $r1 " \
  " $(own q-ssh) " " $(cpu q-ssh) " " $(rss q-ssh 4) " " $(mib "$(field q-ssh 5)") / $(rss ref-ssh 5) " ' ratio ≤ 1.03 ' \
  " $(verdict "$r1 <= 1.03") "
row ' 2 ' ' the same job by rsnapshot (link_dest) ' " $(ms "$q_ssh") " " rsnapshot: $(ms "$rsnap") " " $r2 " ' ' ' ' ' ' \
  " $(mib "$(field q-ssh 5)") / $(rss rsnapshot 5) " ' ratio < 1 ' " $(verdict "$r2 < 1") "
row ' 2 ' ' the same job by rsnapshot with its defaults (-a, cp -al) ' " $(ms "$q_ssh") " " rsnapshot: $(ms "$rsnap_def") " \
  " $r2d " ' ' ' ' ' ' " $(mib "$(field q-ssh 5)") / $(rss rsnapshot-default 5) " ' reported ' ' '
row ' 1r ' ' scenario 1 with reuse_connection = true ' " $(ms "$q_reuse") " " rsync + finalisation ssh: $(ms "$ref_ssh") " \
  " $r1r " " $(own q-ssh-reuse) " " $(cpu q-ssh-reuse) " " $(rss q-ssh-reuse 4) " \
  " $(mib "$(field q-ssh-reuse 5)") / $(rss ref-ssh 5) " ' reported ' ' '
row ' 2r ' ' reuse_connection against rsnapshot at equal fidelity (link_dest, -aAX) ' " $(ms "$q_reuse") " \
  " rsnapshot: $(ms "$rsnap") " " $r2r " ' ' ' ' ' ' ' ' ' ratio ≤ 0.9 ' " $(verdict "$r2r <= 0.9") "
row ' 2r ' ' reuse_connection against rsnapshot with its defaults ' " $(ms "$q_reuse") " " rsnapshot: $(ms "$rsnap_def") " \
  " $r2rd " ' ' ' ' ' ' ' ' ' ratio ≤ 1.0 ' " $(verdict "$r2rd <= 1.0") "
for pair in "qc-ssh rsnapshotc $rc2 reported" "qc-ssh rsnapshotc-default $rc2d reported" \
  "qc-ssh-reuse rsnapshotc $rc2r 0.9" "qc-ssh-reuse rsnapshotc-default $rc2rd 1.0"; do
  read -r q ref r goal <<<"$pair"
  what="quorvel"; [ "$q" = qc-ssh-reuse ] && what="quorvel with reuse_connection"
  against="rsnapshot at equal fidelity"; [ "$ref" = rsnapshotc-default ] && against="rsnapshot with its defaults"
  if [ "$goal" = reported ]; then target=' reported ' result=' '; else target=" ratio ≤ $goal " result=" $(verdict "$r <= $goal") "; fi
  row ' 1c ' " 1 % of the files changed: $what against $against " " $(ms "$(field "$q" 2)") " \
    " rsnapshot: $(ms "$(field "$ref" 2)") " " $r " ' ' ' ' " $(rss "$q" 4) " " $(mib "$(field "$q" 5)") / $(rss "$ref" 5) " \
    "$target" "$result"
done
row ' 3 ' ' local rclone target, full copy ' " $(ms "$q_rcl") " " rclone copy: $(ms "$ref_rcl") " " $r3 " \
  " $(own q-rclone) " " $(cpu q-rclone) " " $(rss q-rclone 4) " " $(mib "$(field q-rclone 5)") / $(rss ref-rclone 5) " \
  ' ratio ≤ 1.15 ' " $(verdict "$r3 <= 1.15") "
for kind in ssh rclone; do
  row ' 4 ' " prune --dry-run, $SNAPSHOTS snapshots ($kind) " " $(ms "$(field "q-prune-$kind" 2)") " ' ' ' ' \
    " $(own "q-prune-$kind") " " $(cpu "q-prune-$kind") " " $(rss "q-prune-$kind" 4) " " $(rss "q-prune-$kind" 5) " \
    ' reported ' ' '
done
row ' 4 ' ' retention_plan, 1,000,000 names ' " $(ms "$p_ms") " ' ' ' ' ' ' " $(printf '%.1f ms' "$p_cpu") " \
  " $p_mib MiB (whole bench process) " ' ' ' < 1 s, < 200 MB ' \
  " $(verdict "$p_ms < 1000 && $p_mib * 1048576 < 200e6") "
row ' 5 ' ' quorvel --version ' " $(ms "$(field q-version 2)") " ' ' ' ' " $(own q-version) " " $(cpu q-version) " \
  " $(rss q-version 4) " ' ' ' own CPU < 10 ms ' " $(verdict "$ver_cpu < 10") "
row ' 5 ' ' quorvel list, 1 of 200 targets ' " $(ms "$(field q-list 2)") (with rclone) " ' ' ' ' " $(own q-list) " \
  " $(cpu q-list) " " $(rss q-list 4) " " $(rss q-list 5) " ' own CPU < 10 ms ' " $(verdict "$list_cpu < 10") "
row ' 6 ' ' peak RSS of quorvel run, scenario 1 ' ' ' ' ' ' ' ' ' ' ' " $(rss q-ssh 4) " ' ' ' < 10 MB ' \
  " $(verdict "$hwm_ssh * 1024 < 10e6") "
echo
echo "quorvel's own time: its wall-clock time less the time it spent waiting for its children (waitpid, poll)."
echo "In scenario 1 that is $(calc "printf \"%.1f\", 100 * $(field q-ssh 8) / $ref_ssh") % of the reference's time," \
  "in scenario 3 $(calc "printf \"%.1f\", 100 * $(field q-rclone 8) / $ref_rcl") %."
echo
echo "One ssh login with the finalisation's options (a \`true\` command): $(ms "$login") — the part of the reference that"
echo "rsnapshot, which pulls and renames its snapshots locally, does not pay."
echo "rsnapshot with its defaults makes each snapshot with cp -al and lets rsync -a update it: ACLs and extended"
echo "attributes are not kept, and a file whose permissions or owner change while its contents do not is changed in"
echo "the inode the older snapshots share, so they change too."
echo "One short rclone call (\`rclone lsf\` of the destination): $(ms "$(field rclone-call 2)") — the cost of each step"
echo "that quorvel no longer gives rclone for a local folder: it lists the folder, writes and removes the marker and"
echo "deletes snapshots itself, and knows the folder's features, so rclone starts for the copies alone."
echo "rclone processes per run with keep_last = 1 (first backup / second, deleting one / third, deleting one):"
echo "local target $STARTS_LOCAL; encrypted local target $STARTS_CRYPT."
echo "Spread (min–max ms): quorvel ssh $(field q-ssh 6)–$(field q-ssh 7), by hand $(field ref-ssh 6)–$(field ref-ssh 7)," \
  "rsnapshot $(field rsnapshot 6)–$(field rsnapshot 7); quorvel rclone $(field q-rclone 6)–$(field q-rclone 7)," \
  "rclone copy $(field ref-rclone 6)–$(field ref-rclone 7). Samples: $BUILD/bench/last-samples.txt"
