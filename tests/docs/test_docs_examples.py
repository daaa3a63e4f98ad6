"""The runner of the documents' examples: matching with elisions, rewriting,
the marker for blocks that do not run, and a document run end to end."""

import importlib.machinery
import importlib.util
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RUNNER = os.path.join(SOURCE, "scripts", "docs-examples")


def load_runner():
    loader = importlib.machinery.SourceFileLoader("docs_examples", RUNNER)
    spec = importlib.util.spec_from_loader("docs_examples", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


runner = load_runner()


class Matching(unittest.TestCase):
    def test_matches(self):
        cases = [
            (["a", "b"], ["a", "b"], True),
            (["a", "b"], ["a", "c"], False),
            (["a", "..."], ["a", "b", "c"], True),
            (["a", "..."], ["a"], True),
            (["...", "c"], ["a", "b", "c"], True),
            (["a", "...", "c", "...", "e"], ["a", "b", "c", "d", "e"], True),
            (["a", "...", "x", "...", "e"], ["a", "b", "c", "d", "e"], False),
            (["a", "...", "a"], ["a"], False),  # head and tail do not share a line
            ([], ["a"], False),
        ]
        for shown, actual, expected in cases:
            with self.subTest(shown=shown, actual=actual):
                self.assertEqual(runner.matches(shown, actual), expected)

    def test_rewriting_keeps_the_elisions_that_still_fit(self):
        cases = [
            (["a", "..."], ["a", "b"], ["a", "..."]),  # matches: unchanged
            (["x", "..."], ["a", "b", "c"], ["a", "..."]),
            (["x", "...", "c", "...", "z"], ["a", "b", "c", "d", "e"],
             ["a", "...", "c", "...", "e"]),
            (["old"], ["new", "lines"], ["new", "lines"]),
        ]
        for shown, actual, expected in cases:
            with self.subTest(shown=shown, actual=actual):
                rewritten = runner.rewritten(shown, actual)
                self.assertEqual(rewritten, expected)
                self.assertTrue(runner.matches(rewritten, actual))


class Document(unittest.TestCase):
    def run_runner(self, path, *args):
        return subprocess.run([sys.executable, RUNNER, "--program", "/bin/true", "--version",
                               "9.8.7", "--python", sys.executable, *args, path],
                              capture_output=True, text=True)

    def write(self, text):
        directory = tempfile.mkdtemp(prefix="tessarel-docs-test-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", directory]))
        path = os.path.join(directory, "doc.md")
        with open(path, "w", encoding="utf-8") as f:
            f.write(textwrap.dedent(text))
        return path

    def test_a_changed_output_fails_and_update_rewrites_only_the_output(self):
        path = self.write("""\
            Text.

            ```console
            $ echo one
            two
            $ export WORD=kept; cd examples
            $ echo $WORD \\
            >   too; basename $PWD
            kept too
            examples
            $ printf 'a \\n'; echo version 9.8.7; exit 3
            a
            $ echo ${WORD:-gone}; basename $PWD
            gone
            work
            ```

            <!-- not run: it needs the network -->
            ```sh
            curl https://example.invalid
            ```

            ```python
            >>> 1 + 1
            3
            >>> for word in ("a", "b"):
            ...     print(word)
            a
            b
            >>> int("x")
            ```
            """)
        failed = self.run_runner(path)
        self.assertEqual(failed.returncode, 1, failed.stdout + failed.stderr)
        self.assertIn("doc.md:4: example 1 differs: echo one", failed.stdout)
        self.assertIn("+one", failed.stdout)
        self.assertIn("scripts/docs-examples --update", failed.stdout)
        self.assertIn("8 examples, 4 differ, 1 not run", failed.stdout)

        updated = self.run_runner(path, "--update")
        self.assertEqual(updated.returncode, 0, updated.stdout + updated.stderr)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        self.assertIn("$ echo one\none\n$ export", text)
        self.assertIn("a\nversion [VERSION]\n(exit status 3)\n$ echo ${WORD:-gone}", text)
        self.assertIn("curl https://example.invalid", text)
        self.assertIn(">>> 1 + 1\n2\n", text)
        self.assertIn("ValueError: invalid literal for int() with base 10: 'x'\n```", text)

        self.assertEqual(self.run_runner(path).returncode, 0)
        self.run_runner(path, "--update")
        with open(path, encoding="utf-8") as f:
            self.assertEqual(f.read(), text)

    def test_a_command_block_that_does_not_run_is_an_error_unless_it_says_why(self):
        cases = [
            ("```sh\ntessarel parts\n```\n", "<!-- not run: REASON -->"),
            ("```python\nimport tessarel\n```\n", "<!-- not run: REASON -->"),
            ("```\n$ tessarel parts\n```\n", "begin it with ```console"),
            ("```\n>>> import tessarel\n```\n", "begin it with ```python"),
        ]
        for text, hint in cases:
            with self.subTest(text=text):
                result = self.run_runner(self.write(text))
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("doc.md:1:", result.stderr)
                self.assertIn(hint, result.stderr)
                marked = self.run_runner(self.write("<!-- not run: an example -->\n" + text))
                self.assertEqual(marked.returncode, 0, marked.stderr)


if __name__ == "__main__":
    unittest.main()
