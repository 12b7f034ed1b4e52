"""What the virtual machine boots: Debian's kernel (fetched once with
`apt-get download`, never installed), an initramfs of busybox, the kernel's
USB serial modules, the libraries and programs of a build tree, and a
private copy of QEMU whose emulated USB serial adapter reports a unit's
product string."""

import lzma
import os
import re
import shutil
import stat
import subprocess
import tempfile

# The modules the guest loads (with whatever they depend on, first).
MODULES = ["usb-common", "usbcore", "xhci-hcd", "xhci-pci", "usbserial", "ftdi-sio", "cdc-acm"]
QEMU = "/usr/bin/qemu-system-x86_64"
# A copy of the emulator outside /usr/bin finds its accelerator modules and
# its firmware only when told where they are.
QEMU_MODULE_DIR = "/usr/lib/x86_64-linux-gnu/qemu"
QEMU_DATA_DIRS = ["/usr/share/qemu", "/usr/share/seabios"]
# The emulator's fixed product string and what a unit reports, padded with
# NULs to the same length: the run's private copy of the emulator is patched.
PRODUCT_FROM = b"QEMU USB SERIAL\x00"
PRODUCT_TO = b"ZERUVUVE".ljust(len(PRODUCT_FROM), b"\x00")


# ---- the kernel, fetched once into the cache ----

def module_name(file_name):
    return file_name.split(".ko")[0].replace("_", "-")


def module_files(top):
    """{name: path} of every module under top; names with '-' for '_', as
    the kernel treats them alike."""
    files = {}
    for folder, _, names in os.walk(top):
        for f in names:
            if f.endswith((".ko", ".ko.xz")):
                files[module_name(f)] = os.path.join(folder, f)
    return files


def read_module(path):
    with open(path, "rb") as f:
        data = f.read()
    return lzma.decompress(data) if path.endswith(".xz") else data


def load_order(files, package):
    """MODULES and every module they depend on (the `depends=` of their
    .modinfo), each after its dependencies."""
    order = []

    def add(name, chain):
        if name in order:
            return
        if name not in files:
            raise RuntimeError(f"{package} lacks the module {name} ({' <- '.join(chain)})")
        m = re.search(rb"depends=([^\x00]*)\x00", read_module(files[name]))
        for dep in (m.group(1).decode().split(",") if m and m.group(1) else []):
            add(dep.replace("_", "-"), chain + [dep])
        order.append(name)

    for name in MODULES:
        add(name, [name])
    return order


def kernel(cache):
    """vmlinuz and the modules of Debian's current 6.1 kernel package."""
    def depends():
        return subprocess.run(["apt-cache", "depends", "linux-image-amd64"], capture_output=True,
                              text=True, timeout=120).stdout

    m = re.search(r"Depends: (linux-image-[0-9][^\s]*-amd64)", depends())
    if not m:
        # A machine whose package lists were never fetched or were cleaned.
        sudo = [] if os.geteuid() == 0 else ["sudo"]
        subprocess.run(sudo + ["apt-get", "update", "-qq"], timeout=600)
        m = re.search(r"Depends: (linux-image-[0-9][^\s]*-amd64)", depends())
    if not m:
        raise RuntimeError("apt-cache finds no kernel package behind linux-image-amd64")
    package = m.group(1)
    folder = os.path.join(cache, package)
    if not os.path.isfile(os.path.join(folder, "done")):
        os.makedirs(cache, exist_ok=True)
        work = tempfile.mkdtemp(prefix=f"fetch-{os.getpid()}-", dir=cache)
        try:
            print(f"fetching {package} (apt-get download, not installed)", flush=True)
            subprocess.run(["apt-get", "download", package], cwd=work, check=True, timeout=600,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deb = [f for f in os.listdir(work) if f.endswith(".deb")][0]
            tree = os.path.join(work, "x")
            subprocess.run(["dpkg-deb", "-x", deb, tree], cwd=work, check=True, timeout=600)
            keep = os.path.join(work, "keep")
            os.makedirs(keep)
            boot = os.path.join(tree, "boot")
            vmlinuz = [f for f in os.listdir(boot) if f.startswith("vmlinuz-")][0]
            shutil.copy(os.path.join(boot, vmlinuz), os.path.join(keep, "vmlinuz"))
            files = module_files(os.path.join(tree, "lib/modules"))
            order = load_order(files, package)
            for name in order:
                with open(os.path.join(keep, name + ".ko"), "wb") as f:
                    f.write(read_module(files[name]))
            with open(os.path.join(keep, "order"), "w") as f:
                f.write(" ".join(order) + "\n")
            open(os.path.join(keep, "done"), "w").close()
            try:
                os.rename(keep, folder)
            except OSError:
                if not os.path.isfile(os.path.join(folder, "done")):
                    raise
        finally:
            shutil.rmtree(work, ignore_errors=True)
    return folder


# ---- the initramfs ----

INIT = """#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for m in {modules}; do insmod /lib/modules/$m.ko || echo "vm: insmod $m failed"; done
# The foreign adapter is an FTDI product the driver does not list: bind it.
echo 0403 fe72 > /sys/bus/usb-serial/drivers/ftdi_sio/new_id
n=0
while [ "$(ls /sys/class/tty | grep -c ttyUSB)" -lt {ttys} ] && [ $n -lt 300 ]; do
  sleep 0.1; n=$((n+1))
done
echo "vm: ttys: $(ls /sys/class/tty | grep ttyUSB | tr '\\n' ' ')"
LD_LIBRARY_PATH=/opt/zev /opt/zev/vm_guest /dev/ttyS1 /opt/zev/zev {scenarios}
echo "vm: guest program ended with $?"
poweroff -f
"""


def shared_libraries(binary):
    out = subprocess.run(["ldd", binary], capture_output=True, text=True, timeout=60).stdout
    libs = []
    for line in out.splitlines():
        m = re.search(r"(/\S+) \(0x", line)
        if m:
            libs.append(m.group(1))
    return libs


def initramfs(run, kernel_dir, build, guest, scenarios, ttys):
    """The initramfs image in run/: /init loads the modules, waits for
    `ttys` USB serial ttys and runs vm_guest with the scenarios."""
    root = os.path.join(run, "initramfs")
    for d in ["bin", "proc", "sys", "dev", "lib/modules", "opt/zev"]:
        os.makedirs(os.path.join(root, d))
    shutil.copy("/bin/busybox", os.path.join(root, "bin/busybox"))
    with open(os.path.join(kernel_dir, "order")) as f:
        order = f.read().split()
    for m in order:
        shutil.copy(os.path.join(kernel_dir, m + ".ko"), os.path.join(root, "lib/modules"))
    # The libraries and zev as the build tree has them, symlinks included.
    opt = os.path.join(root, "opt/zev")
    programs = [os.path.join(build, "zev"), guest]
    for f in os.listdir(build):
        if re.match(r"lib(zuvivid|didovur6|dadadaz4)\.so", f):
            shutil.copy(os.path.join(build, f), opt, follow_symlinks=False)
            programs.append(os.path.join(build, f))
    shutil.copy(os.path.join(build, "zev"), opt)
    shutil.copy(guest, opt)
    for program in programs:
        for lib in shared_libraries(program):
            if os.path.basename(lib).startswith(("libzuvivid", "libdidovur6", "libdadadaz4")):
                continue
            target = os.path.join(root, lib.lstrip("/"))
            if not os.path.exists(target):
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copy(os.path.realpath(lib), target)
    init = os.path.join(root, "init")
    with open(init, "w") as f:
        f.write(INIT.format(modules=" ".join(order), ttys=ttys,
                            scenarios=" ".join(scenarios)))
    os.chmod(init, 0o755)
    image = os.path.join(run, "initrd.cpio")
    with open(image, "wb") as out:
        files = subprocess.run(["find", "."], cwd=root, check=True, capture_output=True,
                               timeout=60).stdout
        subprocess.run(["cpio", "-o", "-H", "newc", "--quiet"], cwd=root, input=files,
                       stdout=out, check=True, timeout=120)
    return image


def patched_qemu(run):
    with open(QEMU, "rb") as f:
        data = f.read()
    if data.count(PRODUCT_FROM) != 1:
        raise RuntimeError(f"{QEMU}: the product string occurs {data.count(PRODUCT_FROM)} times")
    path = os.path.join(run, "qemu-system-x86_64")
    with open(path, "wb") as f:
        f.write(data.replace(PRODUCT_FROM, PRODUCT_TO))
    os.chmod(path, stat.S_IRWXU)
    return path


def kvm_works():
    try:
        with open("/proc/cpuinfo") as f:
            flags = f.read()
        fd = os.open("/dev/kvm", os.O_RDWR)
        os.close(fd)
    except OSError:
        return False
    return re.search(r"\b(vmx|svm)\b", flags) is not None
