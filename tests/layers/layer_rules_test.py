#!/usr/bin/env python3
"""The rules of the tree catch what they are for: a small tree with one breach of each include
rule, the link rule over a made-up link graph and ldd output, and a source in no source list."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layer_rules  # noqa: E402
import source_lists  # noqa: E402


def write(root, path, text=""):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as out:
        out.write(text)


class IncludeRules(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        for header in ("platform/win/Text.h", "platform/outlook/pst/messaging/Message.h",
                       "platform/outlook/mapi/Message.h", "common/paths/PathFunctions.h",
                       "runner/app/RunnerJob.h", "report_manager/ReportRun.h", "tools/pstcheck/PstCheck.h",
                       "tests/support/TestSupport.h"):
            write(self.root, header)

    def tearDown(self):
        self.dir.cleanup()

    def check(self, rules="includes"):
        return layer_rules.include_violations(self.root, set(rules.split(",")))

    def test_each_breach_is_named_with_its_file_and_include(self):
        cases = [
            # (file, its include, the rule's words)
            ("platform/win/Files.cpp", '"common/paths/PathFunctions.h"', "platform/ includes nothing outside"),
            ("platform/ui/wx/Frame.cpp", "<runner/app/RunnerJob.h>", "platform/ includes nothing outside"),
            ("platform/com/Dispatch.cpp", '"../../tests/support/TestSupport.h"', "platform/ includes nothing"),
            ("common/reports/RunRecords.cpp", '"report_manager/ReportRun.h"', "common/ includes only"),
            ("runner/report/RunReport.cpp", '"report_manager/ReportRun.h"', "no other program's folder"),
            ("scheduler/JobChecker.cpp", '"runner/app/RunnerJob.h"', "no other program's folder"),
            ("backup_console/app/ConsoleApp.cpp", '"tools/pstcheck/PstCheck.h"', "no other program's folder"),
        ]
        for path, include, words in cases:
            with self.subTest(path=path):
                write(self.root, path, "// a file\n#include <string>\n  #  include " + include + "\n")
                found = [line for line in self.check() if line.startswith(path + ":")]
                self.assertEqual(len(found), 1, found)
                self.assertIn(path + ":3: includes ", found[0])
                self.assertIn(words, found[0])
                os.remove(os.path.join(self.root, path))

    def test_allowed_includes_pass(self):
        write(self.root, "platform/win/Files.cpp", '#include "platform/win/Text.h"\n#include "Text.h"\n')
        write(self.root, "platform/win/Text.cpp", '#include "Text.h"\n#include <vector>\n')
        write(self.root, "common/paths/PathFunctions.cpp", '#include "platform/win/Text.h"\n')
        write(self.root, "runner/app/RunnerApp.cpp",
              '#include "runner/app/RunnerJob.h"\n#include "common/paths/PathFunctions.h"\n')
        write(self.root, "tests/runner/RunnerTest.cpp",
              '#include "runner/app/RunnerJob.h"\n#include "report_manager/ReportRun.h"\n')
        write(self.root, "tools/pstcheck/main.cpp", '#include "runner/app/RunnerJob.h"\n')
        write(self.root, "bench/backup.cpp", '#include "report_manager/ReportRun.h"\n')
        self.assertEqual(self.check("includes,message-model"), [])

    def test_build_folders_are_not_read(self):
        write(self.root, "build/test/platform/Generated.cpp", '#include "common/paths/PathFunctions.h"\n')
        write(self.root, "platform/.cache/Stale.cpp", '#include "common/paths/PathFunctions.h"\n')
        self.assertEqual(self.check(), [])

    def test_message_model_users_stay_off_the_pst_engine(self):
        write(self.root, "platform/outlook/mime/MimeRead.cpp",
              '#include "platform/outlook/mapi/Message.h"\n#include "platform/outlook/pst/messaging/Message.h"\n')
        write(self.root, "platform/outlook/rdo/Values.cpp", '#include "platform/outlook/pst/messaging/Message.h"\n')
        self.assertEqual(self.check("includes"), [])
        found = self.check("message-model")
        self.assertEqual(len(found), 1, found)
        self.assertTrue(found[0].startswith(
            "platform/outlook/mime/MimeRead.cpp:2: includes platform/outlook/pst/messaging/Message.h"), found)

    def test_the_model_stands_alone_and_the_formats_stay_below_the_item_files(self):
        write(self.root, "platform/outlook/items/ItemFiles.h")
        write(self.root, "platform/outlook/mapi/Message.cpp",
              '#include "platform/outlook/mapi/Message.h"\n#include "platform/win/Text.h"\n'
              '#include "platform/outlook/items/ItemFiles.h"\n')
        write(self.root, "platform/outlook/msg/MsgFile.h", '#include "platform/outlook/items/ItemFiles.h"\n')
        write(self.root, "platform/outlook/rdo/ItemView.cpp", '#include "platform/outlook/items/ItemFiles.h"\n')
        found = sorted(self.check("message-model"))
        self.assertEqual(len(found), 2, found)
        self.assertTrue(found[0].startswith("platform/outlook/mapi/Message.cpp:3: includes"), found)
        self.assertIn("only itself and platform/win", found[0])
        self.assertTrue(found[1].startswith("platform/outlook/msg/MsgFile.h:1: includes"), found)
        self.assertIn("below the item files", found[1])


class UiLinkRule(unittest.TestCase):
    LDD_CLEAN = ("\tlinux-vdso.so.1 (0x00007ffd)\n"
                 "\tlibglib-2.0.so.0 => /lib/x86_64-linux-gnu/libglib-2.0.so.0 (0x00007f)\n")
    LDD_WX = LDD_CLEAN + "\tlibwx_gtk3u_core-3.2.so.0 => /lib/x86_64-linux-gnu/libwx_gtk3u_core-3.2.so.0 (0x7f)\n"

    def test_a_ui_target_or_library_in_the_link_graph_is_named(self):
        programs = [
            ("Brimsel", "/bin/Brimsel", ["runner_app", "win", "PkgConfig::GLIB"]),
            ("Corvane", "/bin/Corvane", ["report_manager", "ui_logic"]),
            ("Durnik", "/bin/Durnik", ["scheduler", "-lwx_baseu-3.2"]),
            ("Norvick", "/bin/Norvick.Dll", ["/usr/lib/x86_64-linux-gnu/libwx_gtk3u_core-3.2.so"]),
        ]
        found = layer_rules.link_violations({"ui", "ui_logic", "qv_wx"}, programs, lambda binary: self.LDD_CLEAN)
        self.assertEqual(len(found), 3, found)
        self.assertIn("Corvane links ui_logic, a platform/ui target", found[0])
        self.assertIn("Durnik links -lwx_baseu-3.2, a UI library", found[1])
        self.assertIn("Norvick links /usr/lib/x86_64-linux-gnu/libwx_gtk3u_core-3.2.so, a UI library", found[2])

    def test_a_ui_library_the_loader_maps_is_named(self):
        found = layer_rules.link_violations(set(), [("Felsor", "/bin/Felsor", [])], lambda binary: self.LDD_WX)
        self.assertEqual(found,
                         ["Felsor (/bin/Felsor) loads libwx_gtk3u_core-3.2.so.0: the hidden programs have no UI"])



class SourceLists(unittest.TestCase):
    def test_a_source_no_list_names_is_named(self):
        with tempfile.TemporaryDirectory() as root:
            write(root, "CMakeLists.txt", "add_subdirectory(a)\nadd_subdirectory(t)\n")
            write(root, "a/CMakeLists.txt", "qv_library(a\n  SOURCES\n    x.cpp\n    sub/y.cpp\n  LIBS win)\n")
            write(root, "cmake/Options.cmake", "list(APPEND s ${CMAKE_SOURCE_DIR}/t/gui/Main.cpp)\n")
            write(root, "t/CMakeLists.txt", 'add_executable(t "one.cpp")\n')
            for listed in ("a/x.cpp", "a/sub/y.cpp", "t/gui/Main.cpp", "t/one.cpp", "build/test/Generated.cpp"):
                write(root, listed)
            self.assertEqual(source_lists.unlisted_sources(root), [])
            # A name that only ends like a listed one, and a file beside a listed one.
            for unlisted in ("a/xx.cpp", "a/sub/z.cpp", "t/gui/Other.cpp"):
                write(root, unlisted)
            self.assertEqual(source_lists.unlisted_sources(root), [
                "a/sub/z.cpp: named in no CMakeLists.txt, so it is never built",
                "a/xx.cpp: named in no CMakeLists.txt, so it is never built",
                "t/gui/Other.cpp: named in no CMakeLists.txt, so it is never built",
            ])


if __name__ == "__main__":
    unittest.main()
