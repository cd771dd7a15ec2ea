#!/bin/bash
set -euo pipefail
cd /work/wt-tidy
cp /tmp/tidy-e/clang-format-root .clang-format
cp /tmp/tidy-e/clang-format-pakvel pakvel/.clang-format
sed -i '1i # The layout of every C++ file (clang-format 14, as Debian gives it);\n# scripts/check-format checks it, `scripts/check-format --fix` applies it.' .clang-format
sed -i '1i # The ripper keeps its own habits: three spaces before a trailing comment,\n# functions on one line only inside a class, short cases on one line.' pakvel/.clang-format
cp /tmp/tidy-e/check-format scripts/check-format
chmod +x scripts/check-format
python3 - <<'PY'
p='scripts/install-deps'
s=open(p).read()
a='''  # headless GUI and end-to-end tests'''
assert a in s
s=s.replace(a,'''  # the code layout check (scripts/check-format), pinned to this version
  clang-format-14
'''+a,1)
open(p,'w').write(s)
p='.ci/run'
s=open(p).read()
a='''# Warnings are errors here'''
assert a in s
s=s.replace(a,'''# The code layout first: a quick refusal before the long build.
bash scripts/install-deps
bash scripts/check-format
'''+a,1)
open(p,'w').write(s)
PY
bash scripts/check-format --fix
bash scripts/check-format && echo format-clean
