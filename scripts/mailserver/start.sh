#!/usr/bin/env bash
# Starts a private Dovecot IMAP server for the tests and the demo.
#   scripts/mailserver/start.sh DATA_DIR
#
# Everything the instance needs is generated into DATA_DIR: its configuration, the user and master-user
# files, a self-signed certificate, the mail, its sockets, state and logs. The system's Dovecot and
# /etc/dovecot are never read or touched. The server listens on 127.0.0.1 only, on free ports chosen
# now, and DATA_DIR/server.env tells the clients where it is (see write_env below).
# Running it again while the instance runs does nothing; after a stop it starts the same instance
# again (same users and mail) on new ports.
set -euo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 DATA_DIR" >&2
  exit 2
fi
for tool in dovecot doveadm openssl; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "mailserver: $tool is missing; run scripts/install-deps.sh" >&2
    exit 1
  fi
done

mkdir -p "$1"
DATA=$(cd "$1" && pwd -P)
CONF="$DATA/dovecot.conf"
ENV_FILE="$DATA/server.env"
LOG="$DATA/log/dovecot.log"
DOMAIN=qv.test
# The administrator has an address-like name, as an Office 365 administrator account has.
ADMIN=admin@$DOMAIN

# Unix sockets live in the base folder and their paths may not exceed 107 bytes, so a long DATA_DIR
# gets its base folder in a short private folder under /tmp, named in DATA_DIR/run-dir.
base_dir() {
  if [ -f "$DATA/run-dir" ]; then
    cat "$DATA/run-dir"
  elif [ ${#DATA} -le 60 ]; then
    echo "$DATA/run"
  else
    mktemp -d /tmp/qv-imap.XXXXXX | tee "$DATA/run-dir"
  fi
}
RUN=$(base_dir)

master_pid() {
  local pid state
  [ -f "$RUN/master.pid" ] || return 1
  pid=$(cat "$RUN/master.pid" 2>/dev/null) || return 1
  [ -n "$pid" ] || return 1
  state=$(ps -o stat= -p "$pid" 2>/dev/null) || return 1
  [ -n "$state" ] && [[ $state != Z* ]] || return 1
  # Only a Dovecot master counts: a reused process id of another program does not.
  grep -qa dovecot "/proc/$pid/cmdline" 2>/dev/null || return 1
  echo "$pid"
}

answers_imap() {  # true when an IMAP greeting comes from 127.0.0.1:$1
  local line
  exec 3<>"/dev/tcp/127.0.0.1/$1" 2>/dev/null || return 1
  IFS= read -r -t 2 line <&3 || line=
  exec 3<&- 3>&-
  [[ $line == "* OK"* ]]
}

if master_pid >/dev/null && [ -f "$ENV_FILE" ]; then
  # shellcheck disable=SC1090
  port=$(. "$ENV_FILE" && echo "$QV_IMAP_PORT")
  if answers_imap "$port"; then
    exit 0
  fi
fi
# A master that runs without answering is stopped before a new one starts (which may take a
# short base folder away: it is made anew).
"$(dirname "$0")/stop.sh" "$DATA" >/dev/null 2>&1 || true
RUN=$(base_dir)

# Who the processes run as. Dovecot never gives a mailbox to root, so as root the system's "dovecot"
# user (made by the package) owns the mail and runs the internal services, and "dovenull" the login
# processes. As any other user everything runs as that user (Dovecot's rootless mode).
if [ "$(id -u)" -eq 0 ]; then
  ROOTLESS=0
  INTERNAL_USER=dovecot
  LOGIN_USER=dovenull
  if ! getent passwd "$INTERNAL_USER" >/dev/null || ! getent passwd "$LOGIN_USER" >/dev/null; then
    echo "mailserver: the users dovecot and dovenull are missing; reinstall dovecot-core" >&2
    exit 1
  fi
  MAIL_UID=$(id -u "$INTERNAL_USER")
  MAIL_GID=$(id -g "$INTERNAL_USER")
  INTERNAL_GROUP=$(id -gn "$INTERNAL_USER")
  # The mail processes must reach DATA_DIR through every folder above it.
  if ! setpriv --reuid="$MAIL_UID" --regid="$MAIL_GID" --clear-groups test -x "$DATA"; then
    echo "mailserver: the user $INTERNAL_USER cannot reach $DATA; use a folder outside private (0700) folders" >&2
    exit 1
  fi
else
  ROOTLESS=1
  INTERNAL_USER=$(id -un)
  INTERNAL_GROUP=$(id -gn)
  LOGIN_USER=$INTERNAL_USER
  MAIL_UID=$(id -u)
  MAIL_GID=$(id -g)
fi

umask 077
chmod 0711 "$DATA"
mkdir -p "$DATA/log" "$DATA/state" "$DATA/tls" "$DATA/home" "$DATA/archive" "$DATA/public" \
  "$DATA/index" "$RUN"
chmod 0755 "$RUN"

random_text() {  # $1 characters from [A-Za-z0-9]
  local out=""
  while [ ${#out} -lt "$1" ]; do
    out+=$(head -c 64 /dev/urandom | tr -dc 'A-Za-z0-9')
  done
  echo "${out:0:$1}"
}

# The test users and the master user. Passwords are random fixtures made once per DATA_DIR; some users
# have them in the clear and some as SHA512-CRYPT hashes, so both password schemes are exercised.
# "frieda" is the delegate-rights tests' own: no corpus load grants the administrator access to her
# mailbox and no other test uses it.
USERS=(anna bernd chloe dmitri emma bulk frieda)
if [ ! -f "$DATA/users.txt" ]; then
  {
    for u in "${USERS[@]}"; do echo "$u@$DOMAIN $(random_text 16)"; done
  } >"$DATA/users.txt.new"
  mv "$DATA/users.txt.new" "$DATA/users.txt"
fi
if [ ! -f "$DATA/admin.secret" ]; then
  { echo "$(random_text 20)"; echo "$(random_text 32)"; } >"$DATA/admin.secret"
fi
ADMIN_PASSWORD=$(sed -n 1p "$DATA/admin.secret")
API_KEY=$(sed -n 2p "$DATA/admin.secret")

if [ ! -f "$DATA/users.passwd" ] || [ "$DATA/users.txt" -nt "$DATA/users.passwd" ]; then
  n=0
  while read -r address password; do
    if [ $((n % 2)) -eq 0 ]; then
      hash="{PLAIN}$password"
    else
      hash="{SHA512-CRYPT}$(printf '%s' "$password" | openssl passwd -6 -stdin)"
    fi
    echo "$address:$hash::::::"
    n=$((n + 1))
  done <"$DATA/users.txt" >"$DATA/users.passwd"
  # The administrator is also a user with a mailbox of his own, as an Office 365 administrator is.
  admin_hash="{SHA512-CRYPT}$(printf '%s' "$ADMIN_PASSWORD" | openssl passwd -6 -stdin)"
  echo "$ADMIN:$admin_hash::::::" >>"$DATA/users.passwd"
  echo "$ADMIN:$admin_hash::::::" >"$DATA/master.passwd"
fi

# The certificate of the IMAPS listener (and of STARTTLS on the plain port), for localhost and
# 127.0.0.1; an EC key because it is made in milliseconds.
if [ ! -s "$DATA/tls/server.crt" ] || [ ! -s "$DATA/tls/server.key" ]; then
  openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3650 \
    -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    -keyout "$DATA/tls/server.key" -out "$DATA/tls/server.crt" 2>"$DATA/log/openssl.log"
  chmod 0644 "$DATA/tls/server.crt"
fi

# Rights on the public folders: every user of the server may read, write and make folders there, as
# on a team's public folders. The file is global (one for the instance), in Dovecot's global ACL format.
cat >"$DATA/acl-global" <<ACL
"Public Folders" authenticated lrwstipekxa
"Public Folders/*" authenticated lrwstipekxa
ACL
chmod 0644 "$DATA/acl-global"

# Ports: three free ones above the well-known range, chosen at random so that several instances
# (parallel test runs) do not collide; a port taken in between is caught when Dovecot binds it.
listening_ports() {
  local hex
  for hex in $(awk 'NR > 1 && $4 == "0A" { n = split($2, a, ":"); print a[n] }' \
    /proc/net/tcp /proc/net/tcp6 2>/dev/null | sort -u); do
    echo $((16#$hex))
  done
}
choose_ports() {
  local taken candidates
  taken=$(listening_ports)
  candidates=$(shuf -i 20000-60999 -n 40)
  PORTS=()
  for p in $candidates; do
    if ! grep -qx "$p" <<<"$taken"; then PORTS+=("$p"); fi
    [ ${#PORTS[@]} -eq 3 ] && break
  done
  IMAP_PORT=${PORTS[0]}
  IMAPS_PORT=${PORTS[1]}
  DOVEADM_PORT=${PORTS[2]}
}

write_conf() {
  local chroot_lines=""
  if [ "$ROOTLESS" -eq 1 ]; then
    # Without root no process can change its root folder or user: every service runs as the
    # invoking user, unchrooted.
    chroot_lines="
service anvil {
  chroot =
}
service imap-login {
  chroot =
}
service imap-urlauth-login {
  chroot =
}
service ipc {
  chroot =
}
service old-stats {
  chroot =
}
service auth-worker {
  user = \$default_internal_user
}"
  fi
  cat >"$CONF.new" <<CONF
# Private Dovecot instance of the Quorvast tests; generated by scripts/mailserver/start.sh.
# Nothing here is read from /etc/dovecot.
instance_name = qv-imap
base_dir = $RUN
state_dir = $DATA/state
protocols = imap
listen = 127.0.0.1

default_internal_user = $INTERNAL_USER
default_internal_group = $INTERNAL_GROUP
default_login_user = $LOGIN_USER
first_valid_uid = $MAIL_UID
last_valid_uid = $MAIL_UID
first_valid_gid = $MAIL_GID
last_valid_gid = $MAIL_GID
$chroot_lines

# Logs for debugging a failing test: logins, authentication failures (never passwords), changes to
# mailboxes. Passwords are not logged because auth_verbose_passwords and auth_debug_passwords stay off.
log_path = $LOG
info_log_path = $LOG
debug_log_path = $DATA/log/dovecot-debug.log
log_timestamp = "%Y-%m-%d %H:%M:%S "
auth_verbose = yes
auth_verbose_passwords = no
auth_debug_passwords = no
login_log_format_elements = user=<%u> method=%m rip=%r lip=%l mpid=%e %c session=<%{session}>

# Plain LOGIN and AUTHENTICATE PLAIN are allowed: the server is only on the loopback interface, which
# Dovecot treats as secured; loopback clients are trusted, so the tests' failed logins do not slow the
# following ones down.
ssl = yes
ssl_cert = <$DATA/tls/server.crt
ssl_key = <$DATA/tls/server.key
ssl_dh = </usr/share/dovecot/dh.pem
disable_plaintext_auth = no
auth_mechanisms = plain login
auth_failure_delay = 0
login_trusted_networks = 127.0.0.0/8
auth_username_format = %Lu
# A login name without a domain is the user of the test domain, as on servers whose users log on
# by their bare login names ("anna" for anna@qv.test).
auth_default_realm = $DOMAIN

# The administrator: a master user. AUTHENTICATE PLAIN with the user's address as authorisation
# identity (or LOGIN "user*admin@qv.test") logs in to that user's mailbox, with the rights the
# mailbox's ACLs give the administrator (full access, granted per mailbox: see the plugin settings).
# pass = yes: the user must exist.
auth_master_user_separator = *
passdb {
  driver = passwd-file
  args = $DATA/master.passwd
  master = yes
  pass = yes
}
passdb {
  driver = passwd-file
  args = $DATA/users.passwd
}
userdb {
  driver = passwd-file
  args = $DATA/users.passwd
  default_fields = uid=$MAIL_UID gid=$MAIL_GID home=$DATA/home/%u
}

# Maildir with one directory per folder, so that folder names may hold dots.
mail_location = maildir:~/Maildir:LAYOUT=fs
# Test data: speed over durability.
mail_fsync = never
# The suite pools connections per mailbox and tests run in parallel.
mail_max_userip_connections = 200
mail_plugins = acl notify mail_log

namespace inbox {
  type = private
  separator = /
  prefix =
  inbox = yes
  mailbox Drafts {
    special_use = \Drafts
    auto = subscribe
  }
  mailbox "Sent Items" {
    special_use = \Sent
    auto = subscribe
  }
  mailbox "Deleted Items" {
    special_use = \Trash
    auto = subscribe
  }
  mailbox "Junk Email" {
    special_use = \Junk
    auto = subscribe
  }
}
# The user's online archive: a second private namespace in a location of its own.
namespace archive {
  type = private
  separator = /
  prefix = Archive/
  location = maildir:$DATA/archive/%u:LAYOUT=fs:INDEX=$DATA/index/%u/archive
  list = yes
  subscriptions = no
}
# Public folders shared by all users.
namespace public {
  type = public
  separator = /
  prefix = Public Folders/
  location = maildir:$DATA/public:LAYOUT=fs:INDEX=$DATA/index/%u/public
  list = yes
  subscriptions = no
}
# Mailboxes of other users that were shared with this user through ACLs (delegation).
namespace shared {
  type = shared
  separator = /
  prefix = Shared/%%u/
  location = maildir:$DATA/home/%%u/Maildir:LAYOUT=fs:INDEX=$DATA/index/%u/shared/%%u
  list = children
  subscriptions = no
}

plugin {
  # Per-folder ACL files plus the instance's global file (rights on the public folders).
  acl = vfile:$DATA/acl-global
  acl_shared_dict = file:$DATA/state/shared-mailboxes.db
  # The administrator who logs in to a user's mailbox is checked as himself (Dovecot takes the master
  # user's name for the ACL checks), so he sees only mailboxes that granted him full access. A grant
  # is an ACL entry on every folder; a folder without an ACL file of its own (one made after the
  # grant) takes INBOX's, so a grant on INBOX covers it and the owner keeps every right.
  acl_defaults_from_inbox = yes
  mail_log_events = delete undelete expunge copy mailbox_create mailbox_delete mailbox_rename
  mail_log_fields = uid box msgid size
}
protocol imap {
  mail_plugins = \$mail_plugins imap_acl
  mail_max_userip_connections = 200
}

# No growing delays after failed logins (Dovecot's auth penalty): the tests try wrong passwords on
# purpose and the next login must not wait for it. Without its socket the auth process skips it.
service anvil {
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}

service imap-login {
  inet_listener imap {
    address = 127.0.0.1
    port = $IMAP_PORT
  }
  inet_listener imaps {
    address = 127.0.0.1
    port = $IMAPS_PORT
    ssl = yes
  }
}

# The doveadm HTTP API, for the delegate-rights program: user list and ACLs.
doveadm_api_key = $API_KEY
service doveadm {
  inet_listener http {
    address = 127.0.0.1
    port = $DOVEADM_PORT
    ssl = no
  }
}
CONF
  mv "$CONF.new" "$CONF"
}

write_env() {
  local q_admin q_data
  printf -v q_data '%q' "$DATA"
  printf -v q_admin '%q' "$ADMIN_PASSWORD"
  cat >"$ENV_FILE.new" <<ENV
# The private IMAP server of scripts/mailserver/start.sh (sh syntax).
QV_IMAP_HOST=127.0.0.1
QV_IMAP_PORT=$IMAP_PORT
QV_IMAPS_PORT=$IMAPS_PORT
QV_IMAPS_CERT=$q_data/tls/server.crt
QV_DOVEADM_URL=http://127.0.0.1:$DOVEADM_PORT/doveadm/v1
QV_DOVEADM_KEY=$API_KEY
QV_IMAP_ADMIN=$ADMIN
QV_IMAP_ADMIN_PASSWORD=$q_admin
QV_IMAP_USERS_FILE=$q_data/users.txt
QV_IMAP_DATA=$q_data
QV_IMAP_CONF=$q_data/dovecot.conf
ENV
  mv "$ENV_FILE.new" "$ENV_FILE"
}

if [ "$ROOTLESS" -eq 0 ]; then
  # The auth process (user dovecot) reads the password files; the mail processes own the mail.
  chown "$INTERNAL_USER:$INTERNAL_GROUP" "$DATA/users.passwd" "$DATA/master.passwd" \
    "$DATA/home" "$DATA/archive" "$DATA/public" "$DATA/index" "$DATA/state"
fi

attempt=0
while :; do
  attempt=$((attempt + 1))
  choose_ports
  write_conf
  # A socket left by an instance without the setting above would make the auth process retry it
  # for 5 s at start.
  rm -f "$RUN/master.pid" "$RUN/anvil-auth-penalty"
  if dovecot -c "$CONF" 2>>"$DATA/log/start.log"; then
    break
  fi
  if [ $attempt -ge 3 ] || ! grep -q 'Address already in use' "$LOG" "$DATA/log/start.log" 2>/dev/null; then
    echo "mailserver: Dovecot did not start; its messages:" >&2
    tail -n 20 "$DATA/log/start.log" "$LOG" 2>/dev/null >&2 || true
    exit 1
  fi
done

# Ready when the IMAP port greets (normally within a few hundred milliseconds).
for i in $(seq 1 100); do
  if answers_imap "$IMAP_PORT"; then
    write_env
    exit 0
  fi
  if ! master_pid >/dev/null && [ "$i" -gt 5 ]; then break; fi
  sleep 0.05
done
echo "mailserver: Dovecot does not answer on 127.0.0.1:$IMAP_PORT; its log:" >&2
tail -n 20 "$LOG" >&2 || true
"$(dirname "$0")/stop.sh" "$DATA" >/dev/null 2>&1 || true
exit 1
