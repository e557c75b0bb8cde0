#!/usr/bin/env bash
# Runs .ci/install-deps against stand-ins for dpkg-query, id and apt-get, for
# a table of uses, missing packages and users, and checks its exit status
# and the apt-get line it prints (not root) or runs (root).
set -uo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/.ci/install-deps"
stubs="$(mktemp -d)"
trap 'rm -rf "$stubs"' EXIT

# Every package counts as installed unless $MISSING names it; asked what
# installed packages provide, one answers $PROVIDED.
cat >"$stubs/dpkg-query" <<'STUB'
#!/usr/bin/env bash
package="${*: -1}"
if [[ "$*" == *Provides* ]]; then
  printf 'ii |%s\n' "$PROVIDED"
  exit 0
fi
[[ " $MISSING " == *" $package "* ]] && exit 1
printf 'install ok installed'
STUB
cat >"$stubs/id" <<'STUB'
#!/usr/bin/env bash
echo "$USER_ID"
STUB
cat >"$stubs/apt-get" <<'STUB'
#!/usr/bin/env bash
[ "$1" = update ] || echo "apt-get $*" >>"$APT_LOG"
STUB
chmod +x "$stubs"/*

failures=0
# user, options, missing packages, expected status, expected apt-get line
# (what it prints without root, what it runs as root; "" for none), and
# what an installed package provides, when it matters.
while IFS='|' read -r user options missing status line provided; do
  [ -n "$user" ] || continue
  export MISSING="$missing" PROVIDED="$provided"
  export USER_ID=$([ "$user" = root ] && echo 0 || echo 1000)
  export APT_LOG="$stubs/apt.log"
  rm -f "$APT_LOG"
  # shellcheck disable=SC2086 # options are words
  output=$(PATH="$stubs:$PATH" bash "$script" $options 2>&1)
  got_status=$?
  if [ "$user" = root ]; then
    got_line=$(cat "$APT_LOG" 2>/dev/null)
  else
    got_line=$(sed -n 's/^ *\(apt-get install .*\)$/\1/p' <<<"$output")
  fi
  if [ "$got_status" != "$status" ] || [ "$got_line" != "$line" ]; then
    echo "FAILED: $user, options '$options', missing '$missing':" \
      "status $got_status (expected $status), line '$got_line' (expected '$line')"
    echo "$output" | sed 's/^/  | /'
    failures=1
  fi
done <<'CASES'
user|||0|
user||g++ libtbb-dev|1|apt-get install --no-install-recommends g++ libtbb-dev
user||libbenchmark-dev libtbb-dev|0|apt-get install --no-install-recommends libbenchmark-dev libtbb-dev
user||xvfb wine64 clang|0|
user|--tests|xvfb wine64 clang|1|apt-get install --no-install-recommends xvfb
user|--windows|g++ libtbb-dev xvfb clang|0|
user|--windows|wine64|1|apt-get install --no-install-recommends wine64
user|--tests --ci|clang cmake xvfb|1|apt-get install --no-install-recommends cmake xvfb clang
user|--bench|libbenchmark-dev|1|apt-get install --no-install-recommends libbenchmark-dev
user|--bench --ci|python3 xvfb|1|apt-get install --no-install-recommends xvfb python3
user|--real-files|libocct-data-exchange-dev python3|1|apt-get install --no-install-recommends libocct-data-exchange-dev python3
user|--bogus||2|
root|||0|
root|--ci|cmake valgrind|0|apt-get install -y -qq --no-install-recommends cmake valgrind
root||nodejs npm|0|apt-get install -y -qq --no-install-recommends nodejs|nodejs-doc, npm (= 9.2.0)
root||nodejs npm|0|apt-get install -y -qq --no-install-recommends nodejs npm|nodejs-doc, npmx
user|--tests|chromium npm|1|apt-get install --no-install-recommends npm chromium|
CASES
exit $failures
