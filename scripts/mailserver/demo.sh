#!/usr/bin/env bash
# Starts the private IMAP server with the demo mailboxes (several users, nested folders with
# non-ASCII names, online archives, public folders, every kind of message) and tells how to reach it.
#   scripts/mailserver/demo.sh [--show-admin] [DATA_DIR]
# DATA_DIR defaults to ${TMPDIR:-/tmp}/qv-demo-mail. Running it again shows the running server.
# Stop it with scripts/mailserver/stop.sh DATA_DIR. Passwords are not shown; the users' stand in
# DATA_DIR/users.txt, and --show-admin shows the administrator's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

show_admin=0
data=""
for arg in "$@"; do
  case "$arg" in
    --show-admin) show_admin=1 ;;
    -h|--help) sed -n "2,7p" "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "demo.sh: unknown option $arg" >&2; exit 2 ;;
    *) data=$arg ;;
  esac
done
data=${data:-${TMPDIR:-/tmp}/qv-demo-mail}

"$root/scripts/install-deps.sh"
# Only the corpus tool is built, in the release tree of ./run.sh.
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target qv_corpus >/dev/null

"$here/start.sh" "$data"
data=$(cd "$data" && pwd -P)
"$build/bin/qv_corpus" load --preset demo --env "$data/server.env"

# shellcheck disable=SC1091
. "$data/server.env"
read -r user _ < "$QV_IMAP_USERS_FILE"

# The delegate-rights program Osterval reaches this server through its doveadm API: a section per
# server text in the user's Osterval.ini (sections of other servers stay), the API key in a file of
# its own beside it (mode 0600), never in the INI.
config="${XDG_CONFIG_HOME:-$HOME/.config}/quorvast"
mkdir -p -m 0700 "$config"
key_file="$config/doveadm-demo.key"
(umask 077 && printf '%s' "$QV_DOVEADM_KEY" >"$key_file.new" && mv "$key_file.new" "$key_file")
ini="$config/Osterval.ini"
servers=("localhost:$QV_IMAPS_PORT" "127.0.0.1:$QV_IMAPS_PORT")
{
  if [ -f "$ini" ]; then
    # Drops earlier sections of the demo server (any port of the two hosts): it gets new ports per start.
    awk '/^\[/ { skip = ($0 ~ /^\[(localhost|127\.0\.0\.1):[0-9]+\]$/) } !skip' "$ini"
  fi
  for server in "${servers[@]}"; do
    printf '[%s]\nProvider=Dovecot\nApiUrl=%s\nApiKeyFile=%s\nImapHost=%s\nImapPort=%s\nImapTls=1\nImapCaFile=%s\n\n' \
      "$server" "$QV_DOVEADM_URL" "$key_file" "$QV_IMAP_HOST" "$QV_IMAPS_PORT" "$QV_IMAPS_CERT"
  done
} >"$ini.new"
chmod 0600 "$ini.new"
mv "$ini.new" "$ini"

# The programs' own logons (the job wizard's check, the runner) find a domain's server in the
# user's ImapAccounts.ini: the demo domain's section points at this server (plain IMAP on loopback).
domain="@${user#*@}"
accounts="$config/ImapAccounts.ini"
{
  if [ -f "$accounts" ]; then
    awk -v section="[$domain]" '/^\[/ { skip = ($0 == section) } !skip' "$accounts"
  fi
  printf '[%s]\nServer=127.0.0.1\nPort=%s\nSecurity=none\n\n' "$domain" "$QV_IMAP_PORT"
} >"$accounts.new"
chmod 0600 "$accounts.new"
mv "$accounts.new" "$accounts"
cat <<TEXT

The private IMAP server with the demo mailboxes runs on this machine only (127.0.0.1).
  IMAP        $QV_IMAP_HOST port $QV_IMAP_PORT (no TLS: loopback only; STARTTLS offered)
  IMAPS       $QV_IMAP_HOST port $QV_IMAPS_PORT (self-signed certificate $QV_IMAPS_CERT)
  user        $user
  password    the word after the address in $QV_IMAP_USERS_FILE
  all users   $QV_IMAP_USERS_FILE (address and password on each line)
  archive     the namespace "Archive/" of each user; public folders under "Public Folders/"
  settings    $data/server.env; server log in $data/log/dovecot.log
  projects    server localhost:$QV_IMAPS_PORT with the administrator's name and password: Osterval
              lists the mailboxes and grants full access (set up in $ini)
  logons      the programs reach the $domain mailboxes here (set up in $accounts)
TEXT
if [ "$show_admin" -eq 1 ]; then
  echo "  administrator  $QV_IMAP_ADMIN, password $QV_IMAP_ADMIN_PASSWORD (master user: SASL PLAIN with the"
  echo "                 user's address as authorisation identity, or LOGIN \"user*$QV_IMAP_ADMIN\")"
else
  echo "  administrator  $QV_IMAP_ADMIN (master user; run with --show-admin for its password)"
fi
cat <<TEXT

Try it:   openssl s_client -quiet -connect $QV_IMAP_HOST:$QV_IMAPS_PORT -CAfile $QV_IMAPS_CERT
          then: a LOGIN $user <password>   b LIST "" "*"   c LOGOUT
Stop it:  $here/stop.sh $data
TEXT
