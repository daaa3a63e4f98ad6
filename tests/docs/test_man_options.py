"""The check of tessarel(1) against the program: an option, a design column or
an output key that the page lacks, or names without the program having it,
fails the check and is named."""

import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(SOURCE, "docs", "man", "check-man-options")
PAGE = os.path.join(SOURCE, "docs", "man", "tessarel.1.md")
PROGRAM = os.environ.get("TESSAREL_PROGRAM")


@unittest.skipUnless(PROGRAM, "needs TESSAREL_PROGRAM, the built tessarel")
class ManPageCheck(unittest.TestCase):
    def check(self, edit):
        with open(PAGE, encoding="utf-8") as f:
            text = f.read()
        old, new = edit
        self.assertIn(old, text)
        with tempfile.NamedTemporaryFile("w", suffix=".md", delete=False) as f:
            f.write(text.replace(old, new, 1))
        self.addCleanup(os.unlink, f.name)
        return subprocess.run([sys.executable, CHECK, "--program", PROGRAM, "--page", f.name],
                              capture_output=True, text=True)

    def test_each_difference_is_named(self):
        cases = [
            (("**\\-\\-summary** *FILE*\n", "**\\-\\-summarize** *FILE*\n"),
             ["does not document --summary of 'tessarel batch'",
              "documents --summarize under '## batch'"]),
            (("**\\-\\-report**\n:", "**\\-\\-reports**\n:"),
             ["does not document --report of 'tessarel estimate'"]),
            (("## diff\n", "## compare\n"), ["has no section '## diff'"]),
            (("**toggle**\n", "**toggles**\n"),
             ["does not document the design column 'toggle'",
              "documents 'toggles' under BRAM PARAMETERS"]),
            (("**vccintA**\n", "**vccintB**\n"),
             ["does not document 'vccintA'", "documents 'vccintB' under OUTPUT COLUMNS"]),
            (("diff old.json new.json --tolerance 1", "diff old.json new.json --tolerant 1"),
             ["example of 'tessarel diff' with --tolerant"]),
            (("**tessarel check-devices** [*PATH*...]", "**tessarel check-devices** [*PATH*...] "
              "[**\\-\\-fix**]"), ["names --fix in the SYNOPSIS of 'check-devices'"]),
        ]
        for edit, messages in cases:
            with self.subTest(edit=edit[1]):
                result = self.check(edit)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                for message in messages:
                    self.assertIn(message, result.stdout)


if __name__ == "__main__":
    unittest.main()
