#!/usr/bin/env bash
# Break requests during the announcement.
exec python3 "$(dirname "$0")/faults.py" "$1" break-announce-SIGINT
