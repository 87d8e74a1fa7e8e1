# Set-up shared by the benchmark scripts (bench/run.sh, bench/scale.sh):
# sourced, never run. It builds the Release binaries, makes the work folder,
# creates the test account, starts a throwaway sshd on a free port of
# 127.0.0.1 with a throwaway host key and client key, puts an ssh wrapper
# that keeps its known hosts in the work folder first on PATH, and offers the
# measuring helpers. Contacts nothing but 127.0.0.1.
#
# The sourcing script sets ROOT first; QUORVEL_BENCH_BUILD chooses the build
# folder (default build/release, the release preset's) and QUORVEL_BENCH_KEEP=1
# keeps the work folder.

BUILD=$(realpath -m "${QUORVEL_BENCH_BUILD:-$ROOT/build/release}")
KEEP=${QUORVEL_BENCH_KEEP:-0}
USER_NAME=quorveltest

say() { printf '[%3ds] %s\n' "$SECONDS" "$*" >&2; }
die() { say "bench: $*"; exit 1; }

# Installs the bench packages and builds the given targets of the Release
# build; from then on the script, sshd and every measured process run at a
# higher priority than the machine's other work (both sides alike), so that
# builds or tests running beside the benchmark disturb the timings less.
bench_build() {  # ninja-target...
  [ "$(id -u)" -eq 0 ] || die "run as root (it creates the test account and starts sshd)"
  LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
  "$ROOT/scripts/install-deps.sh" bench
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  if [ -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
  else
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF "${launcher[@]}" >/dev/null
  fi
  say "building $BUILD (Release)…"
  ninja -C "$BUILD" "$@" >/dev/null
  renice -n -10 -p $$ >/dev/null
  QUORVEL=$BUILD/quorvel
  FIXTURE=$BUILD/bench/bench_fixture
  MEASURE=$BUILD/bench/bench_measure
  SELF_LIB=$BUILD/bench/libbench_self_usage.so
}

# The work folder, in PARENT; removed at exit with sshd stopped (unless
# QUORVEL_BENCH_KEEP=1). bench_cleanup_extra, when the script defines it,
# runs first.
SSHD_PID=""
bench_work() {  # parent
  umask 022
  WORK=$(mktemp -d "$1/qvbench-XXXXXX")
  chmod 755 "$WORK"
  trap bench_cleanup EXIT
  RESULTS=$WORK/samples.txt
  LOG=$WORK/commands.log
}
bench_cleanup() {
  if declare -F bench_cleanup_extra >/dev/null; then bench_cleanup_extra; fi
  if [ -n "$SSHD_PID" ]; then kill "$SSHD_PID" 2>/dev/null || true; wait "$SSHD_PID" 2>/dev/null || true; fi
  if [ "$KEEP" = 1 ]; then say "work folder kept: $WORK"; else say "removing $WORK"; rm -rf "$WORK"; fi
  say "done"
}

# The test account, sshd on a free loopback port (PORT), the ssh wrapper and
# an empty rclone configuration; QUORVEL_* variables of the caller unset.
bench_sshd() {
  id "$USER_NAME" >/dev/null 2>&1 || useradd -m -s /bin/sh "$USER_NAME"
  mkdir -p /run/sshd && chmod 755 /run/sshd
  ssh-keygen -q -t ed25519 -N '' -C quorvel-bench -f "$WORK/host_key"
  ssh-keygen -q -t ed25519 -N '' -C quorvel-bench -f "$WORK/client_key"
  cp "$WORK/client_key.pub" "$WORK/authorized_keys" && chmod 644 "$WORK/authorized_keys"
  PORT=$("$FIXTURE" free-port)
  cat >"$WORK/sshd_config" <<EOC
Port $PORT
ListenAddress 127.0.0.1
HostKey $WORK/host_key
PidFile $WORK/sshd.pid
AuthorizedKeysFile $WORK/authorized_keys
StrictModes no
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
PrintMotd no
MaxStartups 50
EOC
  /usr/sbin/sshd -D -e -f "$WORK/sshd_config" >"$WORK/sshd.log" 2>&1 &
  SSHD_PID=$!
  for _ in $(seq 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break
    kill -0 "$SSHD_PID" 2>/dev/null || die "sshd did not start: $(cat "$WORK/sshd.log")"
    sleep 0.05
  done

  # ssh keeps its known hosts in the work folder: a wrapper first on PATH, used
  # alike by quorvel, the references and rsnapshot.
  mkdir -p "$WORK/bin" "$WORK/home"
  echo "[127.0.0.1]:$PORT $(cut -d' ' -f1,2 "$WORK/host_key.pub")" >"$WORK/known_hosts"
  cat >"$WORK/ssh_config" <<EOC
Host *
  UserKnownHostsFile $WORK/known_hosts
  GlobalKnownHostsFile /dev/null
  IdentityAgent none
  LogLevel ERROR
EOC
  printf '#!/bin/sh\nexec /usr/bin/ssh -F %s "$@"\n' "$WORK/ssh_config" >"$WORK/bin/ssh"
  chmod 755 "$WORK/bin/ssh"
  : >"$WORK/rclone.conf"
  local v
  for v in $(env | sed -n 's/^\(QUORVEL_[A-Z_]*\)=.*/\1/p'); do unset "$v"; done
  export HOME=$WORK/home RCLONE_CONFIG=$WORK/rclone.conf PATH="$WORK/bin:$BUILD:$PATH"
}

# --- configurations ---------------------------------------------------------------
# A login per step unless REUSE=true: the form the by-hand reference lines
# (a login each) are compared with.
ssh_target() {  # name dest [source]
  printf '[[target]]\nname = "%s"\nhost = "127.0.0.1"\nuser = "%s"\nport = %s\nkey = "%s"\ndest = "%s"\nsources = ["%s"]\nreuse_connection = %s\n' \
    "$1" "$USER_NAME" "$PORT" "$WORK/client_key" "$2" "${3:-$WORK/tree}" "${REUSE:-false}"
}
rclone_target() {  # name dest [source]
  printf '[[target]]\nname = "%s"\nbackend = "rclone"\nhost = ""\ndest = "%s"\nsources = ["%s"]\n' "$1" "$2" "${3:-$WORK/tree}"
}
retention() { printf '[target.retention]\nkeep_last = 24\nkeep_daily = 30\nkeep_weekly = 52\nkeep_monthly = 24\n'; }

# --- runners --------------------------------------------------------------------
# Appends one sample of LABEL to RESULTS (see bench_measure); the commands'
# output goes to RECORD_LOG, by default LOG.
record() {  # label [--self] -- argv...
  local label=$1
  shift
  local log=${RECORD_LOG:-$LOG}
  local opts=(--log "$log")
  if [ "$1" = --self ]; then opts+=(--self "$SELF_LIB"); shift; fi
  "$MEASURE" record "$RESULTS" "$label" "${opts[@]}" "$@" || { tail -n 20 "$log" >&2; die "$label failed"; }
}
# Snapshot names have one-second resolution; start a run only in a second that
# names no snapshot yet (outside the timing, alike for both sides).
fresh_second() {  # folder
  while [ -e "$1/$(date +%Y-%m-%dT%H-%M-%S)" ]; do sleep 0.02; done
}
