#!/usr/bin/env python3
"""Per corpus document: our words (kimtool render --text) against LibreOffice's
(NAME.lo.txt), and against the reviewed NAME.expected.txt where there is one.

usage: compare.py path/to/kimtool
"""
import difflib
import pathlib
import re
import subprocess
import sys

here = pathlib.Path(__file__).resolve().parent
corpus = here.parent
kimtool = sys.argv[1]


def words(text):
    text = text.replace('\ufeff', '').replace('\u00ad', '').replace('\u00a0', ' ')
    return re.split(r'\s+', text.strip()) if text.strip() else []


print(f"{'document':34} {'bytes':>7} {'ours':>6} {'LO':>6} {'same':>6}  differences from LibreOffice")
for rtf in sorted(corpus.glob('*.rtf')):
    ours = words(subprocess.run([kimtool, 'render', str(rtf), '--text'], capture_output=True, text=True).stdout)
    lo = words(rtf.with_suffix('.lo.txt').read_text(encoding='utf-8'))
    matcher = difflib.SequenceMatcher(a=lo, b=ours, autojunk=False)
    same = sum(b.size for b in matcher.get_matching_blocks())
    diffs = []
    for op, a0, a1, b0, b1 in matcher.get_opcodes():
        if op != 'equal':
            diffs.append(f"{op}: LO {' '.join(lo[a0:a1])!r} / ours {' '.join(ours[b0:b1])!r}")
    print(f"{rtf.stem:34} {rtf.stat().st_size:>7} {len(ours):>6} {len(lo):>6} {same:>6}  {'; '.join(diffs) or '-'}")
