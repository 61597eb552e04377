#!/usr/bin/env python3
"""The rules of the tree catch what they are for: a small tree with one breach of each include
rule, the link rule over a made-up link graph and ldd output, the restore console's inner layers
over a small tree and a made-up list of its libraries, and a source in no source list."""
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


def assert_breaches_named(test, root, check, cases):
    """Each (file, its include, the rule's words) case alone: the file with that include breaks one
    rule, named with the file, the line and the rule's words. The file is put back afterwards."""
    for path, include, words in cases:
        with test.subTest(path=path):
            full = os.path.join(root, path)
            before = None
            if os.path.exists(full):
                with open(full, encoding="utf-8") as text:
                    before = text.read()
            write(root, path, "// a file\n#include <string>\n  #  include " + include + "\n")
            found = [line for line in check() if line.startswith(path + ":")]
            test.assertEqual(len(found), 1, found)
            test.assertIn(path + ":3: includes ", found[0])
            test.assertIn(words, found[0])
            if before is None:
                os.remove(full)
            else:
                write(root, path, before)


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
        assert_breaches_named(self, self.root, self.check, cases)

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



class RestoreConsoleLayers(unittest.TestCase):
    HEADERS = ("restore_console/shell/RestoreShell.h", "restore_console/store/BackupStoreSession.h",
               "restore_console/tree/FolderView.h", "restore_console/tree/wx/FolderViewWindow.h",
               "restore_console/export/run/StatusGridShapes.h", "restore_console/export/pst/ExportToPstWorker.h",
               "restore_console/search/SearchDialog.h", "restore_console/search/match/SearchMatch.h",
               "restore_console/merge/MergeWorker.h", "restore_console/wizards/ExportStatusPages.h",
               "restore_console/folders/FolderChange.h", "restore_console/folders/wx/FolderDialogs.h",
               "restore_console/listactions/ImportMessageFiles.h", "restore_console/mapping/MapMailboxes.h",
               "restore_console/live/LiveTargetPage.h", "restore_console/app/VexmoorLogic.h",
               "restore_console/app/wx/ConsoleWiring.h", "platform/ui/wx/TreeView.h", "common/csv/CsvFile.h")

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        for header in self.HEADERS:
            write(self.root, header)

    def tearDown(self):
        self.dir.cleanup()

    def check(self):
        return layer_rules.include_violations(self.root, {"restore-layers"})

    def test_each_breach_is_named_with_its_file_and_include(self):
        cases = [
            # (file, its include, the rule's words)
            ("restore_console/export/pst/ExportToPstWorker.cpp", '"restore_console/wizards/ExportStatusPages.h"',
             "models and engines (export/pst) use nothing of its dialogs, pages and wizards (wizards)"),
            ("restore_console/tree/wx/FolderViewWindow.cpp", '"restore_console/folders/wx/FolderDialogs.h"',
             "models and engines (tree/wx) use nothing of its dialogs, pages and wizards (folders/wx)"),
            ("restore_console/search/match/SearchMatch.cpp", '"restore_console/search/SearchDialog.h"',
             "models and engines (search/match) use nothing of its dialogs, pages and wizards (search)"),
            ("restore_console/shell/Seams.h", '"restore_console/store/BackupStoreSession.h"',
             "seams (shell) use nothing of its models and engines (store)"),
            ("restore_console/live/LiveExportSheet.cpp", '"restore_console/app/VexmoorLogic.h"',
             "dialogs, pages and wizards (live) use nothing of its program (app)"),
            ("restore_console/tree/FolderView.cpp", '"restore_console/tree/wx/FolderViewWindow.h"',
             "logic (tree) uses no wx/ binding (tree/wx)"),
            ("restore_console/folders/FolderChange.cpp", '"restore_console/tree/wx/FolderViewWindow.h"',
             "logic (folders) uses no wx/ binding (tree/wx)"),
            ("restore_console/app/VexmoorLogic.cpp", '"restore_console/app/wx/ConsoleWiring.h"',
             "logic (app) uses no wx/ binding (app/wx)"),
            ("restore_console/mapping/MapMailboxes.cpp", "<wx/dialog.h>", "logic uses no widgets"),
            ("restore_console/tree/FolderView.h", '"platform/ui/wx/TreeView.h"', "logic uses no widgets"),
        ]
        assert_breaches_named(self, self.root, self.check, cases)

    def test_allowed_includes_pass(self):
        allowed = {
            # a page on the run host, a wizard on the engine below it, a dialog on a match below it
            "restore_console/wizards/ExportStatusPages.cpp": ["restore_console/export/run/StatusGridShapes.h"],
            "restore_console/merge/wizard/MergeWizard.h": ["restore_console/merge/MergeWorker.h"],
            "restore_console/search/SearchDialog.cpp": ["restore_console/search/match/SearchMatch.h",
                                                        "restore_console/tree/FolderView.h"],
            # a binding on its own logic, on the widgets and on a binding of a lower folder
            "restore_console/tree/wx/FolderViewWindow.cpp": ["restore_console/tree/FolderView.h",
                                                             "platform/ui/wx/TreeView.h", "<wx/panel.h>"],
            "restore_console/wizards/wx/WizardPages.cpp": ["restore_console/tree/wx/FolderViewWindow.h"],
            # the program's main joins the windows of its own folder, which stand on its logic
            "restore_console/app/main.cpp": ["restore_console/app/wx/ConsoleWiring.h", "<wx/app.h>"],
            "restore_console/app/wx/ConsoleWiring.cpp": ["restore_console/app/VexmoorLogic.h",
                                                        "restore_console/tree/wx/FolderViewWindow.h"],
            # the shared code and the tests are not the restore console's layers
            "restore_console/store/BackupStoreSession.cpp": ["common/csv/CsvFile.h"],
            "tests/restore_console/tree/FolderViewTest.cpp": ["restore_console/app/wx/ConsoleWiring.h", "<wx/app.h>"],
        }
        for path, names in allowed.items():
            write(self.root, path, "".join(f"#include {n if n.startswith('<') else chr(34) + n + chr(34)}\n"
                                           for n in names))
        self.assertEqual(self.check(), [])

    def test_folders_that_include_each_other_are_named_round_the_cycle(self):
        # folders -> listactions -> mapping -> folders, all of one layer; live -> folders lies outside the cycle.
        write(self.root, "restore_console/folders/FolderChange.cpp", '#include "restore_console/listactions/ImportMessageFiles.h"\n')
        write(self.root, "restore_console/listactions/ImportMessageFiles.cpp", '#include "restore_console/mapping/MapMailboxes.h"\n')
        write(self.root, "restore_console/mapping/MapMailboxes.cpp", '#include "restore_console/folders/FolderChange.h"\n')
        write(self.root, "restore_console/live/LiveTargetPage.cpp", '#include "restore_console/folders/FolderChange.h"\n')
        found = self.check()
        self.assertEqual([line.split(":")[0] for line in found], [
            "restore_console/folders/FolderChange.cpp", "restore_console/listactions/ImportMessageFiles.cpp",
            "restore_console/mapping/MapMailboxes.cpp"], found)
        for line in found:
            self.assertIn(":1: includes ", line)
            self.assertIn("folders folders, listactions, mapping include each other round a cycle", line)

    def test_a_folder_that_no_layer_names_is_named(self):
        write(self.root, "restore_console/reports/ReportPane.cpp", '#include "restore_console/store/BackupStoreSession.h"\n')
        self.assertEqual(self.check(), ["restore_console/reports/ReportPane.cpp: lies in restore_console/reports, "
                                        "which no layer of the restore console names"])

    def test_libraries_link_only_downwards(self):
        text = "".join("library\t" + "\t".join(fields) + "\n" for fields in (
            ("restore_tree", "restore_console/tree/wx/FolderViewWindow.cpp", "qv_options;restore_tree_logic;restore_folders"),
            ("restore_tree_logic", "restore_console/tree/FolderView.cpp;restore_console/tree/FoldersTreeLogic.cpp",
             "restore_tree;ui_logic"),
            ("restore_folders", "restore_console/folders/wx/FolderDialogs.cpp", "restore_folders_logic;ui"),
            ("restore_folders_logic", "restore_console/folders/FolderChange.cpp", "restore_store"),
            ("restore_store", "restore_console/store/BackupStoreSession.cpp", "common_session"),
        ))
        write(self.root, "libraries.txt", text)
        libraries = layer_rules.read_restore_libraries(os.path.join(self.root, "libraries.txt"))
        self.assertEqual(libraries[1], ("restore_tree_logic", ["restore_console/tree/FolderView.cpp",
                                                               "restore_console/tree/FoldersTreeLogic.cpp"],
                                        ["restore_tree", "ui_logic"]))
        found = layer_rules.restore_library_violations(libraries)
        self.assertEqual(len(found), 4, found)
        self.assertTrue(found[0].startswith("restore_tree links restore_folders: "), found)
        self.assertIn("models and engines (tree/wx) use nothing of its dialogs, pages and wizards (folders/wx)", found[0])
        self.assertTrue(found[1].startswith("restore_tree_logic links restore_tree: "), found)
        self.assertIn("logic (tree) uses no wx/ binding (tree/wx)", found[1])
        self.assertEqual(sorted(found[2:]), [
            "restore_tree links restore_tree_logic: the restore console's libraries restore_tree, restore_tree_logic "
            "link each other round a cycle",
            "restore_tree_logic links restore_tree: the restore console's libraries restore_tree, restore_tree_logic "
            "link each other round a cycle"])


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
