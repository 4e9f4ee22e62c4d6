#!/usr/bin/env bash
# Break requests during the text-mode scene.
exec python3 "$(dirname "$0")/faults.py" "$1" break-textmode-SIGTERM break-textmode-close
