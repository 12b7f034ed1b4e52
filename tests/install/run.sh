#!/usr/bin/env bash
# The installed tree as users meet it: installs the native build under one
# prefix, moves it to another (the tree must not care), then builds and runs
# from there a C and a C++ host with find_package, a C host with pkg-config,
# the tool, the Python package in a fresh virtual environment, the examples
# in their four languages and the C# binding, all against the installed
# simulated driver; checks the links of the installed documents and that
# the manual pages show.
#
#     tests/install/run.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/first" >/dev/null
mv "$work/first" "$work/prefix"
prefix=$work/prefix
sim=$prefix/lib/zuzovEraVe/sim
# Every process below finds the driver where a user who wants the simulated
# one puts it: the private folder on the loader's path.
export LD_LIBRARY_PATH=$sim
unset ZEV_SIM_UNITS ZEV_SIM_STATE ZEV_SIM_TRACE ZEV_SIM_TIMING
# zev --sim keeps its units' words in a per-user file: here one of the test's own.
export XDG_STATE_HOME=$work/state

echo "== find_package: a C and a C++ host"
cmake -S "$here" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_RPATH="$prefix/lib" >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/consumer_c"
"$work/consumer/consumer_cpp"

echo "== pkg-config: a C host"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
cc -std=c99 -Wall -Werror -o "$work/consumer_pc" "$here/consumer.c" \
  $(pkg-config --cflags --libs zuzovEraVe-zuvivid) -Wl,-rpath,"$(pkg-config --variable=libdir zuzovEraVe-zuvivid)"
"$work/consumer_pc"

if [ -x "$prefix/bin/zev" ]; then
  echo "== the installed tool"
  env -u LD_LIBRARY_PATH "$prefix/bin/zev" --sim read 1
fi

echo "== Python: pip install into a fresh virtual environment"
python=/usr/bin/python3
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --no-index --quiet "$src/python"
(cd "$work" && ZEV_BUILD_DIR="$build" "$work/venv/bin/python" -m pytest -q -p no:cacheprovider \
  "$src/python/tests")
ZUZOVERAVE_LIBRARY_DIR=$prefix/lib "$work/venv/bin/python" -c '
import zuzoverave
with zuzoverave.load("didovur6").open(1) as unit:
    assert unit.read() == 0x1A2B
print("python: ok from the installed tree")'

echo "== the examples: C, C++ (pkg-config and CMake), Python, C#"
mkdir "$work/examples"
(unset LD_LIBRARY_PATH PKG_CONFIG_PATH && bash "$src/tests/examples/run.sh" "$prefix" "$work/examples")

echo "== every relative link of the installed documents"
python3 "$src/tools/ship_docs.py" check "$prefix"

echo "== the manual pages"
MANWIDTH=80 man -l "$prefix/share/man/man1/zev.1.gz" | grep -q "zev - drive USB parallel-I/O units"
MANWIDTH=80 man -l "$prefix/share/man/man3/zuzovEraVe.3.gz" | grep -q "zuzovEraVeOpen"

echo "== C#: the binding with Mono"
mcs -warnaserror -out:"$work/UnitTests.exe" "$src/bindings/dotnet/ZuzovEraVe.cs" \
  "$src/bindings/dotnet/tests/UnitTests.cs"
LD_LIBRARY_PATH="$build/sim:$build" mono "$work/UnitTests.exe" "$build" "$src"

echo "== C#: arguments of the wrong type do not compile"
mcs -warnaserror -target:library -out:"$work/ZuzovEraVe.dll" "$src/bindings/dotnet/ZuzovEraVe.cs"
for call in 'u.Write(true)' 'u.Write(1.5)' 'u.Write("3")' 'u.Write(null)' 'u.Bit(3, "off")' \
  'u.Bit(3, 1)' 'u.Bit(true, true)' 'u.Write(18446744073709551616)' 'u.Write(ulong.MaxValue)' \
  'u.DirLow(2.0f)' 'l.PluginOut(2, 5, true)' 'l.PluginIn(null, 5)' 'ZuzovEraVe.Unit.Open(l, 3.0)'; do
  printf 'class C { static void M(ZuzovEraVe.Library l, ZuzovEraVe.Unit u) { %s; } }\n' "$call" >"$work/wrong.cs"
  if mcs -target:library -r:"$work/ZuzovEraVe.dll" -out:"$work/wrong.dll" "$work/wrong.cs" >/dev/null 2>&1; then
    echo "C#: $call compiles" >&2
    exit 1
  fi
done
printf 'class C { static void M(ZuzovEraVe.Library l, ZuzovEraVe.Unit u) { u.Write(1); u.Bit(3, true); l.PluginOut(2, 5, 1); } }\n' >"$work/right.cs"
mcs -target:library -r:"$work/ZuzovEraVe.dll" -out:"$work/right.dll" "$work/right.cs"
echo "install tests: all passed"
