"""A PEP 517 build backend for the `zuzoverave` package, with no dependency.

It builds a wheel (and an sdist) of the package from this folder, so that
`pip install ./python` works on a machine without access to a package
index, where setuptools' own backend would need `wheel`.

By default the wheel is pure Python (py3-none-any) and uses the libraries
installed on the system. Given a native build tree, with the config setting
`native` or the variable ZEV_WHEEL_NATIVE_DIR,

    pip wheel --no-build-isolation --no-deps --config-settings native=build/native ./python

it is a platform wheel (Linux x86-64) that carries the three libraries and
the simulated driver inside the package (zuzoverave/lib*.so.1,
zuzoverave/sim/libftd2xx.so), where the binding finds them first. Every
entry has the time of SOURCE_DATE_EPOCH (or a fixed one), so two builds
of one tree give the same wheel.
"""

import base64
import hashlib
import io
import os
import platform
import sys
import tarfile
import time
import zipfile

NAME = "zuzoverave"
HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def _version():
    with open(os.path.join(HERE, "pyproject.toml"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("version"):
                return line.split("=", 1)[1].strip().strip('"')
    raise RuntimeError("no version in pyproject.toml")


def _metadata():
    with open(os.path.join(HERE, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    return (
        "Metadata-Version: 2.1\n"
        f"Name: {NAME}\n"
        f"Version: {_version()}\n"
        "Summary: Python binding (ctypes) of the zuzovEraVe driver libraries\n"
        "License: MIT\n"
        "Requires-Python: >=3.8\n"
        "Description-Content-Type: text/markdown\n\n" + readme
    )


def _package_files():
    root = os.path.join(HERE, NAME)
    for dirpath, _, filenames in os.walk(root):
        for name in sorted(filenames):
            if name.endswith((".py", ".typed")):
                path = os.path.join(dirpath, name)
                yield path, os.path.relpath(path, HERE).replace(os.sep, "/")


def _record_line(arcname, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
    return f"{arcname},sha256={digest.decode()},{len(data)}"


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


# The native files a platform wheel carries: (file in the build tree, name
# in the package).
NATIVE_FILES = [
    ("libzuvivid.so.1", "libzuvivid.so.1"),
    ("libdidovur6.so.1", "libdidovur6.so.1"),
    ("libdadadaz4.so.1", "libdadadaz4.so.1"),
    ("sim/libftd2xx.so", "sim/libftd2xx.so"),
]


def _native_dir(config_settings):
    native = (config_settings or {}).get("native") or os.environ.get("ZEV_WHEEL_NATIVE_DIR")
    if not native:
        return None
    if not sys.platform.startswith("linux") or platform.machine() != "x86_64":
        raise RuntimeError("a platform wheel is built on Linux x86-64 only")
    return os.path.abspath(native)


def _native_files(native):
    for build_name, package_name in NATIVE_FILES:
        path = os.path.join(native, build_name)
        if not os.path.exists(path):
            raise FileNotFoundError(f"{path}: build the native libraries first")
        yield os.path.realpath(path), f"{NAME}/{package_name}"


def _zip_time():
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "1767225600"))  # 2026-01-01
    return time.gmtime(max(epoch, 315532800))[:6]  # zip cannot go before 1980


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    version = _version()
    dist_info = f"{NAME}-{version}.dist-info"
    native = _native_dir(config_settings)
    tag = "py3-none-linux_x86_64" if native else "py3-none-any"
    filename = f"{NAME}-{version}-{tag}.whl"
    records = []
    stamp = _zip_time()
    with zipfile.ZipFile(os.path.join(wheel_directory, filename), "w", zipfile.ZIP_DEFLATED) as whl:

        def add(arcname, data, mode=0o644):
            info = zipfile.ZipInfo(arcname, stamp)
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            whl.writestr(info, data)
            records.append(_record_line(arcname, data))

        files = list(_package_files())
        if native:
            files += list(_native_files(native))
        for path, arcname in sorted(files, key=lambda f: f[1]):
            with open(path, "rb") as f:
                add(arcname, f.read(), 0o755 if arcname.endswith((".so", ".so.1")) else 0o644)
        add(f"{dist_info}/METADATA", _metadata().encode())
        purelib = "false" if native else "true"
        add(
            f"{dist_info}/WHEEL",
            f"Wheel-Version: 1.0\nGenerator: zev_backend\nRoot-Is-Purelib: {purelib}\n"
            f"Tag: {tag}\n".encode(),
        )
        records.append(f"{dist_info}/RECORD,,")
        info = zipfile.ZipInfo(f"{dist_info}/RECORD", stamp)
        info.external_attr = 0o100644 << 16
        whl.writestr(info, "\n".join(records) + "\n", zipfile.ZIP_DEFLATED)
    return filename


def build_sdist(sdist_directory, config_settings=None):
    base = f"{NAME}-{_version()}"
    filename = f"{base}.tar.gz"
    with tarfile.open(os.path.join(sdist_directory, filename), "w:gz") as tar:
        for rel in ["pyproject.toml", "README.md", "build_backend/zev_backend.py"]:
            tar.add(os.path.join(HERE, rel), arcname=f"{base}/{rel}")
        for path, arcname in _package_files():
            tar.add(path, arcname=f"{base}/{arcname}")
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        data = _metadata().encode()
        info.size = len(data)
        tar.addfile(info, io.BytesIO(data))
    return filename
