"""The layering check on small trees, one fault of each kind."""
import tempfile
import unittest
from pathlib import Path

import check_layering

TOP = "foreach(dir low high)\n  add_subdirectory(${dir})\nendforeach()\n"


def tree(files):
    root = Path(tempfile.mkdtemp())
    files = {"CMakeLists.txt": TOP, "interfaces/CMakeLists.txt": "",
             "low/include/low/a.h": "", "high/include/high/b.h": '#include "low/a.h"\n', **files}
    for name, text in files.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_text(text)
    return root


def faults(root):
    order = check_layering.layers(root)
    return check_layering.check_includes(root, order, check_layering.include_roots(root, order)) + \
        check_layering.check_cmake(root)


class CheckLayering(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("clean tree", {}, []),
            ("upward include", {"low/src/a.cpp": '#include "high/b.h"\n'}, ["low/src/a.cpp: includes \"high/b.h\""]),
            ("upward relative include", {"low/src/a.cpp": '#include "../../high/include/high/b.h"\n'},
             ["low/src/a.cpp: includes"]),
            ("unknown include root", {"high/src/b.cpp": '#include "nowhere/x.h"\n'}, ["no layer's include folder"]),
            ("include path into another folder",
             {"high/CMakeLists.txt": "target_include_directories(h PRIVATE ${PROJECT_SOURCE_DIR}/low/src)\n"},
             ["high/CMakeLists.txt: target_include_directories takes low/src"]),
            ("source file of another folder",
             {"tests/CMakeLists.txt": "add_executable(t ${PROJECT_SOURCE_DIR}/low/src/a.cpp)\n"},
             ["tests/CMakeLists.txt: add_executable takes low/src/a.cpp"]),
            ("borrowed include folders",
             {"high/CMakeLists.txt": "target_include_directories(h PRIVATE $<TARGET_PROPERTY:l,INCLUDE_DIRECTORIES>)\n"},
             ["borrows another target's include folders"]),
            ("own subfolder is fine",
             {"high/CMakeLists.txt": "target_include_directories(h PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)\n"}, []),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                found = faults(tree(files))
                self.assertEqual(len(found), len(expected), found)
                for fault, start in zip(found, expected):
                    self.assertIn(start, fault)


if __name__ == "__main__":
    unittest.main()
