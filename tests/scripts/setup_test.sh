#!/usr/bin/env bash
# Runs scripts/setup from a copy of the tree with stand-ins first on PATH: a
# dpkg-query that has never seen two of the packages (as dpkg answers: "no
# packages found matching X" and exit 1), an apt-get that records its
# arguments and succeeds or fails, and id and sudo for a user who is not
# root. Nothing is installed and nothing outside the copy changes.
set -uo pipefail
source_tree=${1:?usage: setup_test.sh SOURCE_TREE}
work=$(mktemp -d "${TMPDIR:-/tmp}/quillock-setup-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
NEVER_SEEN="libfmt-dev webkit2gtk-driver"

# Only these tools are on PATH, so that "no sudo" really means none.
mkdir -p "$work/tools"
for tool in bash sh env sha256sum cut awk mkdir find touch dirname cat rm; do
  ln -s "$(command -v "$tool")" "$work/tools/$tool"
done
mkdir -p "$work/stand-ins"
cat >"$work/stand-ins/dpkg-query" <<'STANDIN'
#!/bin/bash
# dpkg-query -W -f=FORMAT PACKAGE...: the format is taken as the setup uses it.
status=0
for arg in "$@"; do
  case "$arg" in -*) continue ;; esac
  if [[ " $STANDIN_NEVER_SEEN " == *" $arg "* ]]; then
    echo "dpkg-query: no packages found matching $arg" >&2
    status=1
  else
    echo "installed $arg"
  fi
done
exit $status
STANDIN
cat >"$work/stand-ins/apt-get" <<'STANDIN'
#!/bin/bash
echo "$*" >>"$STANDIN_LOG/apt-get"
[[ $1 == install && -n ${STANDIN_APT_FAILS:-} ]] && { echo "E: Unable to locate package" >&2; exit 100; }
exit 0
STANDIN
cat >"$work/stand-ins/id" <<'STANDIN'
#!/bin/bash
echo "${STANDIN_UID:-0}"
STANDIN
cat >"$work/sudo" <<'STANDIN'
#!/bin/bash
echo "$*" >>"$STANDIN_LOG/sudo"
exec "$@"
STANDIN
chmod +x "$work"/stand-ins/* "$work/sudo"

failures=0
fail() {
  echo "FAIL $case_name: $*"
  failures=$((failures + 1))
}
expect_in() { # TEXT FILE
  grep -qF -- "$1" "$2" 2>/dev/null || fail "expected \"$1\" in $(basename "$2"), got: $(cat "$2" 2>/dev/null)"
}

# name | never seen | user id | sudo there | apt-get install fails | exit code | out | err (texts
# apart by ~) | apt-get's install line | sudo's
cases=(
  "missing packages, root, apt-get succeeds|$NEVER_SEEN|0|no||0|setup: installing libfmt-dev webkit2gtk-driver||install -y -qq --no-install-recommends libfmt-dev webkit2gtk-driver|"
  "missing packages, root, apt-get fails|$NEVER_SEEN|0|no|yes|1|setup: installing libfmt-dev webkit2gtk-driver|setup: could not install libfmt-dev webkit2gtk-driver~apt-get install -y --no-install-recommends libfmt-dev webkit2gtk-driver|install -y -qq --no-install-recommends libfmt-dev webkit2gtk-driver|"
  "missing packages, a user with sudo|$NEVER_SEEN|1000|yes||0|setup: installing libfmt-dev webkit2gtk-driver||install -y -qq --no-install-recommends libfmt-dev webkit2gtk-driver|env DEBIAN_FRONTEND=noninteractive apt-get install"
  "missing packages, a user without sudo|$NEVER_SEEN|1000|no||1||run as root:||"
  "nothing missing||0|no||0||||"
)

for row in "${cases[@]}"; do
  before=$failures
  IFS='|' read -r case_name never_seen uid with_sudo apt_fails want_code want_out want_err want_apt want_sudo <<<"$row"
  run="$work/run"
  rm -rf "$run"
  mkdir -p "$run/tree/scripts" "$run/log"
  cp "$source_tree/scripts/setup" "$run/tree/scripts/setup"
  path="$work/stand-ins:$work/tools"
  if [[ $with_sudo == yes ]]; then
    mkdir -p "$run/sudo-bin" && cp "$work/sudo" "$run/sudo-bin/" && path="$run/sudo-bin:$path"
  fi
  env -i PATH="$path" STANDIN_NEVER_SEEN="$never_seen" STANDIN_LOG="$run/log" STANDIN_UID="$uid" \
    STANDIN_APT_FAILS="$apt_fails" bash "$run/tree/scripts/setup" >"$run/out" 2>"$run/err" </dev/null
  code=$?
  [[ $code == "$want_code" ]] || fail "exit code $code, expected $want_code; stderr: $(cat "$run/err")"
  [[ -z $want_out ]] || expect_in "$want_out" "$run/out"
  IFS='~' read -ra err_texts <<<"$want_err"
  for text in "${err_texts[@]+"${err_texts[@]}"}"; do expect_in "$text" "$run/err"; done
  if [[ -n $want_apt ]]; then
    expect_in "$want_apt" "$run/log/apt-get"
    # Exactly the missing packages are asked for.
    grep '^install' "$run/log/apt-get" 2>/dev/null | grep -qE 'libfmt-dev webkit2gtk-driver$' || fail "apt-get asked for more than the missing packages"
  elif [[ -s $run/log/apt-get ]]; then
    fail "apt-get ran: $(cat "$run/log/apt-get")"
  fi
  [[ -z $want_sudo ]] || expect_in "$want_sudo" "$run/log/sudo"
  stamps=("$run"/tree/build/.setup-*)
  if [[ $want_code == 0 && ! -e ${stamps[0]} ]]; then fail "no stamp after a successful run"; fi
  if [[ $want_code != 0 && -e ${stamps[0]} ]]; then fail "a failed run left a stamp"; fi
  ((failures > before)) || echo "ok   $case_name"
done

# A second run after a successful one asks nothing.
if ((failures == 0)); then
  case_name="a second run asks nothing"
  rm -f "$run/log/apt-get"
  env -i PATH="$work/stand-ins:$work/tools" STANDIN_NEVER_SEEN="$NEVER_SEEN" STANDIN_LOG="$run/log" \
    bash "$run/tree/scripts/setup" >/dev/null 2>&1 || fail "failed"
  [[ ! -s $run/log/apt-get ]] || fail "apt-get ran again"
  ((failures)) || echo "ok   $case_name"
fi

if ((failures)); then
  echo "$failures setup case(s) failed"
  exit 1
fi
echo "all setup cases passed"
