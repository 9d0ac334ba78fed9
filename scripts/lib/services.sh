# shellcheck shell=bash
# The services of the packages scripts/setup installs, for scripts/setup (which
# leaves them disabled and stopped) and scripts/check-services (which checks
# that it did). Sourced, not run.
#
# The tests need the programs of some packages (ser2net, prometheus), never
# their services: each test starts its program itself, on loopback, and stops
# it. A service is a systemd unit (a .service or .socket the package ships)
# or an init script with its start links; "enabled" means it would start at
# boot, "running" that it runs now.

# Units that scripts/setup disabled, one a line. A unit named here that is
# enabled again was enabled by the machine's administrator afterwards and is
# theirs: setup puts a machine right once and never again.
services_state=/var/lib/morvaline-link-setup/disabled-units

# The systemd units of package $1 that can be enabled (no templates).
units_of() {
  dpkg-query -L "$1" 2>/dev/null |
    sed -En 's#^(/usr)?/lib/systemd/system/([^/@]*\.(service|socket))$#\2#p' | sort -u
}

# The init scripts of package $1, by name.
init_scripts_of() {
  dpkg-query -L "$1" 2>/dev/null | sed -En 's#^/etc/init\.d/([^/]*)$#\1#p' | sort -u
}

# The programs of package $1, by the name the kernel gives their processes
# (at most 15 characters).
programs_of() {
  dpkg-query -L "$1" 2>/dev/null | sed -En 's#^/usr/s?bin/([^/]*)$#\1#p' | cut -c1-15 | sort -u
}

systemd_runs() { [ -d /run/systemd/system ]; }

unit_enabled() {
  if command -v systemctl >/dev/null 2>&1; then
    case $(systemctl is-enabled "$1" 2>/dev/null) in
      enabled | enabled-runtime) return 0 ;;
    esac
    return 1
  fi
  # Without systemctl (a root without systemd), the links that would start
  # the unit when systemd boots it.
  [ -n "$(find /etc/systemd/system -type l -path '*.wants/*' -name "$1" 2>/dev/null | head -n 1)" ]
}

init_script_enabled() {
  compgen -G "/etc/rc[S2345].d/S[0-9][0-9]$1" >/dev/null
}

# The processes of package $1's programs that run detached from any session,
# as a service's daemon does (their parent is the init process); a test's
# ser2net is the test's own child. Prints "program (pid N)" a line.
detached_processes_of() {
  local programs stat pid comm ppid
  # Only a package with a service has a service's daemon; socat, say, run
  # detached by hand or by a test is nobody's service.
  [ -n "$(units_of "$1")$(init_scripts_of "$1")" ] || return 0
  programs=$(programs_of "$1")
  [ -n "$programs" ] || return 0
  for stat in /proc/[0-9]*/stat; do
    read -r pid comm _ ppid _ 2>/dev/null <"$stat" || continue
    comm=${comm#(}
    comm=${comm%)}
    [ "$ppid" = 1 ] || continue
    grep -qxF -e "$comm" <<<"$programs" && echo "$comm (pid $pid)"
  done
  return 0
}

unit_active() { systemd_runs && systemctl is-active --quiet "$1" 2>/dev/null; }

# Whether an earlier scripts/setup installed package $1: its apt-get command
# line, as it stands in apt's history, named it.
installed_by_setup() {
  local log
  for log in /var/log/apt/history.log /var/log/apt/history.log.*.gz; do
    [ -r "$log" ] || continue
    if zcat -f "$log" | grep '^Commandline: apt-get install -y -qq --no-install-recommends ' |
      tr ' ' '\n' | grep -qxF -e "$1"; then
      return 0
    fi
  done
  return 1
}

recorded() { [ -r "$services_state" ] && grep -qxF -e "$1" "$services_state"; }

# Every service of package $1 that is enabled or running, as
# "unit-or-script kind" lines: "prometheus.service unit", "ser2net init". An
# init script that stands beside its unit of the same name goes with the
# unit (disable_service takes both).
services_on() {
  local unit script units
  units=$(units_of "$1")
  while read -r unit; do
    [ -n "$unit" ] || continue
    if unit_enabled "$unit" || unit_active "$unit"; then echo "$unit unit"; fi
  done <<<"$units"
  while read -r script; do
    [ -n "$script" ] || continue
    grep -qxF -e "$script.service" <<<"$units" && unit_enabled "$script.service" && continue
    if init_script_enabled "$script"; then echo "$script init"; fi
  done <<<"$(init_scripts_of "$1")"
}

# Disables and stops one service ("NAME unit" or "NAME init") through the
# command prefix in the caller's array as_root (empty as root, sudo otherwise). A unit
# disabled with systemctl stays disabled across upgrades of its package:
# deb-systemd-helper enables again only what was enabled before.
# shellcheck disable=SC2154
disable_service() {
  local name=$1 kind=$2
  if [ "$kind" = unit ]; then
    if systemd_runs; then
      "${as_root[@]}" systemctl disable --now --quiet "$name"
    elif command -v systemctl >/dev/null 2>&1; then
      "${as_root[@]}" systemctl disable --quiet "$name" 2>/dev/null
    else
      "${as_root[@]}" find /etc/systemd/system -type l \( -name "$name" -o -lname "*/$name" \) -delete
    fi
  fi
  # The init script of the same name (or of the unit's name without its
  # suffix) keeps its start links otherwise where systemd does not run.
  local script=${name%.service}
  script=${script%.socket}
  if [ -x "/etc/init.d/$script" ]; then
    if init_script_enabled "$script"; then
      "${as_root[@]}" update-rc.d "$script" disable >/dev/null 2>&1 || true
    fi
    if ! systemd_runs; then
      "${as_root[@]}" "/etc/init.d/$script" stop >/dev/null 2>&1 || true
    fi
  fi
}

# Records that setup disabled these services, so that it never does again.
# shellcheck disable=SC2154
record_disabled() {
  local all
  all=$({
    [ -r "$services_state" ] && cat "$services_state"
    printf '%s\n' "$@"
  } | sort -u)
  "${as_root[@]}" mkdir -p "$(dirname "$services_state")"
  printf '%s\n' "$all" | "${as_root[@]}" tee "$services_state.new" >/dev/null
  "${as_root[@]}" mv "$services_state.new" "$services_state"
}
