#!/usr/bin/env bash
# Hostile models through the real binary.
exec python3 "$(dirname "$0")/faults.py" "$1" models
