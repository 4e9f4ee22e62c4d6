#!/usr/bin/env bash
# SIGSTOP for 2 s in the intro: the demo carries on from where it was.
exec python3 "$(dirname "$0")/faults.py" "$1" stall-intro
