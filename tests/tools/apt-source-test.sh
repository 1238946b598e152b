#!/usr/bin/env bash
# tools/apt-source against small apt folders: each case writes its files, asks for a suite and
# expects "URI KEYRING" or a refusal. Prints one line per failed case and "apt-source: passed" or
# "apt-source: FAILED"; exits 1 on a failure.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
archive=/usr/share/keyrings/debian-archive-keyring.gpg
failures=0

# case NAME SUITE EXPECTED (empty: refused) then FILE CONTENT pairs, paths under the apt folder.
case_() {
  local name=$1 suite=$2 expected=$3; shift 3
  local etc="$work/$name"
  mkdir -p "$etc/sources.list.d"
  while (($#)); do printf '%s\n' "$2" >"$etc/$1"; shift 2; done
  local got rc
  got=$(bash "$root/tools/apt-source" "$suite" "$etc" 2>/dev/null)
  rc=$?
  if [ -z "$expected" ]; then
    ((rc == 1)) && [ -z "$got" ] && return
  else
    ((rc == 0)) && [ "$got" = "$expected" ] && return
  fi
  echo "apt-source case $name: asked for $suite, got '$got' (exit $rc), expected '${expected:-a refusal}'"
  failures=$((failures + 1))
}

# A stanza for the main archive and one for security, with a comment naming another archive.
machine='Types: deb
# file:/srv/snapshot
URIs: file:/srv/mirror/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/local.gpg

Types: deb
URIs: file:/srv/mirror/debian-security
Suites: bookworm-security
Components: main'
case_ deb822-main bookworm "file:/srv/mirror/debian /usr/share/keyrings/local.gpg" \
  sources.list.d/debian.sources "$machine"
case_ deb822-second-suite bookworm-updates "file:/srv/mirror/debian /usr/share/keyrings/local.gpg" \
  sources.list.d/debian.sources "$machine"
case_ deb822-security bookworm-security "file:/srv/mirror/debian-security $archive" \
  sources.list.d/debian.sources "$machine"
case_ deb822-missing-suite forky "" sources.list.d/debian.sources "$machine"
# Disabled stanzas, source-only stanzas and files apt does not read are passed over; of several
# URIs the first is taken, and an inline key leaves the archive's keyring.
case_ deb822-skips bookworm "copy:/srv/b $archive" \
  sources.list.d/a.sources 'Types: deb
URIs: file:/srv/off
Suites: bookworm
Enabled: no

Types: deb-src
URIs: file:/srv/sources
Suites: bookworm' \
  sources.list.d/b.sources 'Types: deb-src deb
URIs: copy:/srv/b copy:/srv/c
Suites: bookworm
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 -----END PGP PUBLIC KEY BLOCK-----' \
  sources.list.d/c.sources.disabled 'Types: deb
URIs: file:/srv/never
Suites: bookworm'
# One-line entries, with and without options; sources.list is read before sources.list.d.
case_ one-line-options bookworm "file:/srv/one /etc/apt/keyrings/one.gpg" \
  sources.list '# deb file:/srv/commented bookworm main
deb-src file:/srv/src bookworm main
deb [arch=amd64 signed-by=/etc/apt/keyrings/one.gpg] file:/srv/one bookworm main contrib' \
  sources.list.d/z.sources 'Types: deb
URIs: file:/srv/later
Suites: bookworm'
case_ one-line-plain bookworm-security "file:/srv/sec $archive" \
  sources.list 'deb file:/srv/main bookworm main
deb   file:/srv/sec   bookworm-security main   # the security archive'
case_ one-line-other-suite bookworm "" sources.list 'deb file:/srv/main bookworm-backports main'
case_ nothing bookworm ""

if ((failures == 0)); then echo "apt-source: passed"; else echo "apt-source: FAILED"; exit 1; fi
