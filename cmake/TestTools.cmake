# The programs the tests and ./test.sh run beside ours. Each is found when the tree is configured,
# so that a missing one stops the configure step with its name and its Debian package rather than
# turning into skipped tests later. scripts/install-deps.sh installs every one of them.

# qv_require_program(VAR name PACKAGE package [PATHS folder...] [ONLY_PATHS]): the path of program
# `name` in the cache variable VAR; the configure step fails naming it when it is not there.
# ONLY_PATHS looks in the PATHS folders alone (for a program with a common name in a private folder).
function(qv_require_program var name)
  cmake_parse_arguments(ARG "ONLY_PATHS" "PACKAGE" "PATHS" ${ARGN})
  set(where PATHS ${ARG_PATHS})
  if(ARG_ONLY_PATHS)
    list(APPEND where NO_DEFAULT_PATH)
  endif()
  if(${var} AND NOT EXISTS "${${var}}")
    message(FATAL_ERROR "${name} is missing: ${var} names ${${var}}, which does not exist. The tests need "
                        "${name} (Debian package ${ARG_PACKAGE}, which scripts/install-deps.sh installs).")
  endif()
  find_program(${var} NAMES ${name} ${where} DOC "${name}, run by the tests")
  if(NOT ${var})
    message(FATAL_ERROR "${name} is missing: the tests need it (Debian package ${ARG_PACKAGE}, which "
                        "scripts/install-deps.sh installs).")
  endif()
endfunction()

# The independent readers every PST, MSG and vCard file a test writes is checked with.
qv_require_program(QV_READPST readpst PACKAGE pst-utils)
qv_require_program(QV_LSPST lspst PACKAGE pst-utils)
qv_require_program(QV_PFFEXPORT pffexport PACKAGE pff-tools)
qv_require_program(QV_PFFINFO pffinfo PACKAGE pff-tools)
qv_require_program(QV_MSGCONVERT msgconvert PACKAGE libemail-outlook-message-perl)
qv_require_program(QV_OLECFINFO olecfinfo PACKAGE libolecf-utils)
# The system's Python, which Debian's python3-vobject serves (a private Python earlier on PATH, as
# pyenv puts there, lacks it); it runs the layer-rule test too.
qv_require_program(QV_PYTHON3 python3 PACKAGE python3 PATHS /usr/bin ONLY_PATHS)
execute_process(COMMAND ${QV_PYTHON3} -c "import vobject" RESULT_VARIABLE QV_VOBJECT_RESULT
                OUTPUT_QUIET ERROR_QUIET)
if(NOT QV_VOBJECT_RESULT EQUAL 0)
  message(FATAL_ERROR "The Python module vobject is missing: the vCard tests read our files with it (Debian "
                      "package python3-vobject, which scripts/install-deps.sh installs).")
endif()

# The private IMAP server of the IMAP tests (scripts/mailserver/) and the benchmarks beside mbsync.
qv_require_program(QV_DOVECOT dovecot PACKAGE dovecot-core PATHS /usr/sbin)
qv_require_program(QV_DOVEADM doveadm PACKAGE dovecot-core)
qv_require_program(QV_DOVECOT_IMAP imap PACKAGE dovecot-imapd PATHS /usr/lib/dovecot ONLY_PATHS)
qv_require_program(QV_OPENSSL openssl PACKAGE openssl)
qv_require_program(QV_MBSYNC mbsync PACKAGE isync)

# The private X display of the GUI tests (scripts/xvfb/).
qv_require_program(QV_XVFB Xvfb PACKAGE xvfb)
qv_require_program(QV_XAUTH xauth PACKAGE xauth)
