#!/usr/bin/env bash
# Break requests during the head scene.
exec python3 "$(dirname "$0")/faults.py" "$1" break-head-SIGTERM break-head-close
