#!/bin/sh
# Makes the plain bitmap fixture with netpbm, which writes its digits with nothing between them,
# and its raw twin holding the same pixels. Run: sh make.sh (in this folder).
set -e
pbmtext -builtin fixed "P1" | pamcut -left 4 -top 6 -width 13 -height 7 > digits.pbm
pnmtoplainpnm digits.pbm > digits_plain.pbm
