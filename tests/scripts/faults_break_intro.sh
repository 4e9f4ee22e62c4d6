#!/usr/bin/env bash
# Break requests during the intro.
exec python3 "$(dirname "$0")/faults.py" "$1" break-intro-SIGINT break-intro-SIGTERM break-intro-close
