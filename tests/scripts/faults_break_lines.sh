#!/usr/bin/env bash
# Break requests during the line-casting scene.
exec python3 "$(dirname "$0")/faults.py" "$1" break-lines-SIGINT
