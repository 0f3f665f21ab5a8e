#!/usr/bin/env bash
# Runs a command in a network namespace of its own, where the loopback
# interface is up and is also the default route: the fixture site's and
# WebDriver's ports are then this run's alone, so end-to-end files can run
# side by side, and the engine still sees a network (it takes a machine
# without a default route for one that is offline). Loopback also gets an
# IPv4 address other than 127.0.0.1 (one of the documentation's): the engine
# looks a name up for IPv4 and for IPv6 apart, and the C library answers
# those only where the machine has such an address, so without it a name
# that /etc/hosts points here (test_links.py) would not be found.
#   bash own_network.sh COMMAND [ARG...]
# Without the right to make a namespace it runs COMMAND as it is.
# `bash own_network.sh --check` says whether it can.
set -u
can_isolate() { unshare -n true 2>/dev/null; }
if [ "${1:-}" = --check ]; then
  can_isolate
  exit
fi
if [ -n "${SORVANI_OWN_NETWORK:-}" ] || ! can_isolate; then
  exec "$@"
fi
exec unshare -n bash -c 'ip link set lo up && ip route add default dev lo && ip addr add 192.0.2.1/32 dev lo &&
  SORVANI_OWN_NETWORK=1 exec "$@"' \
  own_network "$@"
