"""Build hook: records in the package where the shared library was when it was installed.

From the source tree that is the tree's ``build`` directory (the README's build command);
from an installed prefix (``share/tavlin/python``) the prefix's library directory, named by
the file ``library_dir`` that the installation writes beside this one. ``TAVLIN_LIBRARY``,
set at installation, comes first. At run time ``TAVLIN_LIBRARY`` still overrides all of them.
"""
import os

from setuptools import setup
from setuptools.command.build_py import build_py

SONAME = "libTavlinDecoder.so.1"
HERE = os.path.dirname(os.path.abspath(__file__))


def library_places():
    places = []
    if os.environ.get("TAVLIN_LIBRARY"):
        places.append(os.path.abspath(os.environ["TAVLIN_LIBRARY"]))
    marker = os.path.join(HERE, "library_dir")
    if os.path.isfile(marker):
        with open(marker, encoding="utf-8") as f:
            places.append(os.path.normpath(os.path.join(HERE, f.read().strip(), SONAME)))
    else:
        places.append(os.path.normpath(os.path.join(HERE, "..", "build", SONAME)))
    return places


class BuildPy(build_py):
    def run(self):
        super().run()
        target = os.path.join(self.build_lib, "tavlin", "_origin.py")
        with open(target, "w", encoding="utf-8") as f:
            f.write("# Written at installation: where the shared library was looked for first.\n")
            f.write(f"LIBRARY_PLACES = {library_places()!r}\n")


setup(cmdclass={"build_py": BuildPy})
