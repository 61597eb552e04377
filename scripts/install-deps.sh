#!/usr/bin/env bash
# Installs every Debian package the suite needs to build, run and test.
# Idempotent: only missing packages (and the tests' second locale) are installed; nothing is done
# when all are present.
# Works as root, or through sudo for another user.
set -euo pipefail

# The one list of the project's Debian packages. Add new dependencies here only.
PACKAGES=(
  # toolchain and build
  build-essential cmake ninja-build pkg-config ccache git mold
  # a German locale beside C: the tests check that dates and names stay English, and that list
  # separators follow the decimal separator, under a locale whose conventions differ (below)
  locales
  # tests
  googletest libgtest-dev libgmock-dev
  # libraries
  libssl-dev        # AES-256-GCM password protection, SHA-256, HMAC
  libsqlite3-dev    # the item-log database
  zlib1g-dev        # used by libpng
  libpng-dev        # images of the user interface
  libicu-dev        # UTF-16 and Windows-1252 conversion, Unicode case folding
  libglib2.0-dev    # key files for the consoles' settings
  libgmime-3.0-dev  # MIME parsing and writing: EML/EMLX items and the IMAP back end's MIME <-> MAPI conversion
  libgsf-1-dev      # compound files of the MSG item files (save as .msg, import of .msg)
  libical-dev       # iCalendar item files; its vCalendar and vCard reader checks ours in the tests
  libetpan-dev      # IMAP protocol of the live-mailbox back end (platform/outlook/imap)
  libjemalloc-dev   # the runner's memory allocator in builds without sanitizers
  nlohmann-json3-dev  # JSON of the doveadm HTTP API that the delegate-rights program Osterval speaks
  libwxgtk3.2-dev   # the consoles' user-interface kit (platform/ui) on wxWidgets 3.2 with GTK 3
  libx11-dev        # screenshots of the GUI tests and the gallery, read from the X server
  # programs the suite's programs run: xdg-open hands reports, attachments, web pages and backup
  # folders ("Open Directory") to the desktop's own handler
  xdg-utils
  # the private X display of the GUI tests
  xvfb xauth
  # independent PST readers that check every PST the tests write
  pst-utils pff-tools
  # independent MSG reader (msgconvert) that checks the MSG files the tests write, and the
  # address module it needs (its package only recommends it)
  libemail-outlook-message-perl libemail-address-perl
  # independent compound-file reader (olecfinfo) that checks the MSG files the tests write, and a
  # second vCard reader (Python's vobject) for the vCard files; Python also runs the layer-rule test
  libolecf-utils python3 python3-vobject
  # the private IMAP server of the IMAP tests (scripts/mailserver/): Dovecot with its IMAP
  # service; openssl makes the self-signed certificate of its IMAPS listener
  dovecot-core dovecot-imapd openssl
  # mbsync, the reference reader the IMAP benchmark (bench/imap_read) measures the back end against
  isync
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# The locale the tests switch to (see above).
TEST_LOCALE=de_DE.UTF-8
has_test_locale() { locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; }

if [ ${#missing[@]} -eq 0 ] && has_test_locale; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "install-deps: missing packages (${missing[*]}) or the locale $TEST_LOCALE, and neither root nor sudo is available" >&2
  exit 1
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get update -q
  "${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if ! has_test_locale; then
  echo "install-deps: generating the locale $TEST_LOCALE" >&2
  if ! grep -qx "$TEST_LOCALE UTF-8" /etc/locale.gen 2>/dev/null; then
    echo "$TEST_LOCALE UTF-8" | "${SUDO[@]}" tee -a /etc/locale.gen >/dev/null
  fi
  "${SUDO[@]}" locale-gen >/dev/null
fi
