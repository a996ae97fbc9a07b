# Builds the module kotessel from the source tree through its CMake build (nothing is fetched):
#   pip install ./python --no-build-isolation
# The extension goes into site-packages with the runtime (libkocom) and the server's modules in
# kotessel.libs beside it, where the extension's run path and module search look.
import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)

# What the extension loads at run time, all from the build's bin/.
BUNDLED = ["libkocom.so.1", "KoFramework.so", "KoFrameworkCodec.so", "KoTessel.so"]


def project_version():
    with open(os.path.join(root, "CMakeLists.txt")) as f:
        for line in f:
            if line.startswith("project(KoTessel VERSION "):
                return line.split()[2]
    raise RuntimeError("no version in CMakeLists.txt")


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        subprocess.check_call([
            "cmake", "-S", root, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DKOTESSEL_TESTS=OFF",
            "-DKOTESSEL_BENCH=OFF", "-DKOTESSEL_PYTHON=ON", "-DPython3_EXECUTABLE=" + sys.executable
        ])
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.check_call(["cmake", "--build", build, "--target", "kotessel_python", "-j", jobs])
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        bin_dir = os.path.join(build, "bin")
        built = [f for f in os.listdir(bin_dir) if f.startswith("kotessel.") and f.endswith(".so")]
        if len(built) != 1:
            raise RuntimeError("the build made no single extension: %s" % built)
        shutil.copy2(os.path.join(bin_dir, built[0]), target)
        libs = os.path.join(os.path.dirname(target), "kotessel.libs")
        os.makedirs(libs, exist_ok=True)
        for name in BUNDLED:
            shutil.copy2(os.path.join(bin_dir, name), os.path.join(libs, name))


setup(
    name="kotessel",
    version=project_version(),
    description="DV files (DV25) read and written through the KoTessel server, with NumPy arrays",
    ext_modules=[Extension("kotessel", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    install_requires=["numpy"],
    zip_safe=False,
)
