#!/usr/bin/env bash
# SIGSTOP for 2 s in the head scene: the demo carries on, the music in step.
exec python3 "$(dirname "$0")/faults.py" "$1" stall-head
