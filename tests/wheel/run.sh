#!/usr/bin/env bash
# The Python wheels as a user on Debian 12 installs them: the platform
# wheel goes into a fresh virtual environment and runs the manual's Python
# example and the example rig against the simulated units it carries, with
# no variable set; it must have loaded the library from inside the package.
# The pure wheel installs too and carries no native file.
#
#     tests/wheel/run.sh WHEEL_FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
wheels=$(cd "$1" && pwd)
work=$(mktemp -d "/tmp/wheel-test-$$-XXXX")
trap 'rm -rf "$work"' EXIT
platform=$(ls "$wheels"/zuzoverave-*-py3-none-linux_x86_64.whl)
pure=$(ls "$wheels"/zuzoverave-*-py3-none-any.whl)
clean=(env -i PATH=/usr/bin:/bin HOME="$work" LANG=C.UTF-8)

echo "== the platform wheel in a fresh virtual environment"
python3 -m venv "$work/venv"
"$work/venv/bin/pip" install --quiet --no-index "$platform"
# The manual's example: the first Python block of "Installing and using".
sed -n '/^## 2a\. /,/^## 3\. /p' "$src/docs/manual.md" |
  sed -n '/^### Python/,/^### C#/p' | sed -n '/^```python$/,/^```$/p' | sed '1d;$d' >"$work/example.py"
grep -q 'simulated=True' "$work/example.py"
cd "$work"
out=$("${clean[@]}" "$work/venv/bin/python" "$work/example.py")
[ "$out" = "0x32 0x1a2b" ] || { echo "the manual's example printed: $out"; exit 1; }
echo "the manual's example: ok"
"${clean[@]}" "$work/venv/bin/python" "$src/examples/rig.py" --sim 1 >"$work/rig.out"
diff -u "$src/examples/expected.txt" "$work/rig.out"
echo "examples/rig.py --sim: ok"
"${clean[@]}" "$work/venv/bin/python" -c '
import os, zuzoverave
package = os.path.dirname(zuzoverave.__file__)
for variant in ("zuvivid", "didovur6", "dadadaz4"):
    lib = zuzoverave.load(variant)
    assert os.path.dirname(lib.path) == package, lib.path
print("the libraries come from the package: ok")'

echo "== the pure wheel"
python3 -m venv "$work/pure"
"$work/pure/bin/pip" install --quiet --no-index "$pure"
"${clean[@]}" "$work/pure/bin/python" -c '
import os, zuzoverave
names = os.listdir(os.path.dirname(zuzoverave.__file__))
assert not [n for n in names if ".so" in n or n == "sim"], names
print("no native file: ok")'
echo "wheel tests: all passed"
