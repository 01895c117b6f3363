#!/usr/bin/env python3
"""Debian's Orca for this test's session alone.

Orca will not start while any other Orca of the same user runs (it looks for processes named
"orca", whatever their display or bus), and its --replace kills them: a developer's own screen
reader, or a second run of this test. This one runs Orca's own program with that look narrowed to
nothing; it still speaks only on the session's private bus and display.
"""

import sys

ORCA = "/usr/bin/orca"

with open(ORCA, encoding="utf-8") as f:
    code = compile(f.read(), ORCA, "exec")
scope = {"__name__": "pelora_orca", "__file__": ORCA}
sys.argv[0] = ORCA
exec(code, scope)
scope["otherOrcas"] = lambda: []
sys.exit(scope["main"]())
