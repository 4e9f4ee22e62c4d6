#!/usr/bin/env bash
# No audio device: the demo runs its full length, silent.
exec python3 "$(dirname "$0")/faults.py" "$1" no-audio
