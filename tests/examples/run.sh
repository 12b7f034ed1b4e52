#!/usr/bin/env bash
# Builds the example rig of an installed tree in its four languages, as its
# comments and the manual say, and runs each against the simulated units:
# every one must print examples/expected.txt.
#
#     tests/examples/run.sh PREFIX WORK
#
# PREFIX is where the tree is installed (/usr for the Debian packages); WORK
# an empty folder for the builds. A prefix other than /usr is reached as a
# user of /opt/... reaches it: PKG_CONFIG_PATH, CMAKE_PREFIX_PATH, an RPATH
# for the programs, ZUZOVERAVE_LIBRARY_DIR for Python.
set -euo pipefail
prefix=$1
work=$2
examples=$prefix/share/zuzovEraVe/examples
sim=$prefix/lib/zuzovEraVe/sim
expected=$examples/expected.txt
unset ZEV_SIM_UNITS ZEV_SIM_STATE ZEV_SIM_TRACE ZEV_SIM_TIMING LD_LIBRARY_PATH
cmake_args=()
link_args=()
loader_path=$sim
if [ "$prefix" != /usr ]; then
  export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
  cmake_args=(-DCMAKE_PREFIX_PATH="$prefix")
  link_args=(-Wl,-rpath,"$prefix/lib")
  export ZUZOVERAVE_LIBRARY_DIR=$prefix/lib
  loader_path=$sim:$prefix/lib
fi
status=0
check() { # NAME COMMAND...: runs the example, compares its output
  local name=$1
  shift
  if "$@" >"$work/$name.out" 2>&1 && diff -u "$expected" "$work/$name.out"; then
    echo "example $name: ok"
  else
    echo "example $name: FAILED"
    cat "$work/$name.out"
    status=1
  fi
}

# C and C++ with pkg-config.
cc -std=c99 -Wall -Werror -o "$work/rig" "$examples/rig.c" \
  $(pkg-config --cflags --libs zuzovEraVe) "${link_args[@]}"
c++ -std=c++17 -Wall -Werror -o "$work/rig_cpp" "$examples/rig.cpp" \
  $(pkg-config --cflags --libs zuzovEraVe) "${link_args[@]}"
# Linked by pkg-config's name alone, the program starts without any loader
# variable: the library is where the loader looks (ldconfig or the RPATH).
# With no driver library in reach it reports that unit 1 is not there.
if out=$(env -u LD_LIBRARY_PATH "$work/rig" 1 2>&1); then
  echo "rig without the simulator found a unit: $out"
  status=1
elif [ "$out" != "rig: unit 1 not found" ]; then
  echo "rig does not start without LD_LIBRARY_PATH: $out"
  status=1
else
  echo "rig starts without LD_LIBRARY_PATH: ok"
fi
check c env LD_LIBRARY_PATH="$sim" "$work/rig" 1
check c++ env LD_LIBRARY_PATH="$sim" "$work/rig_cpp" 1

# C and C++ with CMake.
cmake -S "$examples" -B "$work/cmake" "${cmake_args[@]}" -DCMAKE_BUILD_RPATH="$prefix/lib" >/dev/null
cmake --build "$work/cmake" >/dev/null
check cmake-c env LD_LIBRARY_PATH="$sim" "$work/cmake/rig" 1
check cmake-c++ env LD_LIBRARY_PATH="$sim" "$work/cmake/rig_cpp" 1

# Python in a fresh virtual environment, from the installed source.
python3 -m venv "$work/venv"
"$work/venv/bin/pip" install --quiet --no-index "$prefix/share/zuzovEraVe/python"
check python "$work/venv/bin/python" "$examples/rig.py" --sim 1

# C# with Mono.
mcs -warnaserror -out:"$work/Rig.exe" "$examples/Rig.cs" "$prefix/share/zuzovEraVe/dotnet/ZuzovEraVe.cs"
check c# env LD_LIBRARY_PATH="$loader_path" mono "$work/Rig.exe" 1
exit $status
