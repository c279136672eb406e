"""Multi-line searches held against Python's re: generated patterns over
generated texts with LF, CR LF and lone CR line ends must give the matches
that re.M finds in the text read with universal newlines (each line end one
"\\n"), searching on from where each match ended and one character further
after an empty one, as the library does. Compared: line, column, end line,
end column, text and every group, in bytes."""

import os
import random
import re
import shutil
import tempfile
import unittest

import quenmar_grep as qg

SEED = 2912
CASES = 3000

ATOMS = ["a", "b", "x", " ", r"\n", r"[\s\S]", ".", "(?s:.)", r"\s", r"\S", r"\w", r"\W",
         "[^a]", r"\d", "^", "$", r"\b", r"\B", "[ab]", r"[^\n]", "é", "ж"]
QUANTIFIERS = ["", "", "", "*", "+", "?", "*?", "+?", "{0,2}", "{1,3}?"]
LINE_ENDS = ["\n", "\n", "\r\n", "\r"]
WORDS = ["a", "b", "ab", "x", " ", "  ", "1", "é", "жa", "ba"]


def generated_pattern(rng, depth=0):
    items = []
    for _ in range(rng.randint(1, 4)):
        if depth < 2 and rng.random() < 0.2:
            inner = generated_pattern(rng, depth + 1)
            if rng.random() < 0.5:
                inner += "|" + generated_pattern(rng, depth + 1)
            atom = ("(?P<g%d>" % rng.randrange(1000) if rng.random() < 0.2 else "(") + inner + ")"
            # A name may come twice: keep the first, number the rest.
            if "(?P<" in atom and atom[4:atom.index(">")] in "".join(items):
                atom = "(" + inner + ")"
        else:
            atom = rng.choice(ATOMS)
        quantifier = rng.choice(QUANTIFIERS)
        if atom in ("^", "$", r"\b", r"\B"):
            quantifier = ""
        items.append(atom + quantifier)
    return "".join(items)


def generated_text(rng):
    lines = ["".join(rng.choice(WORDS) for _ in range(rng.randint(0, 4)))
             for _ in range(rng.randint(0, 5))]
    text = ""
    for line in lines:
        text += line + rng.choice(LINE_ENDS)
    if rng.random() < 0.3:
        text += "".join(rng.choice(WORDS) for _ in range(rng.randint(1, 3)))
    return text


def nbytes(s):
    return len(s.encode("utf-8"))


def place(norm, at):
    """The line and byte column of character offset `at` of `norm`."""
    start = norm.rfind("\n", 0, at) + 1
    return norm.count("\n", 0, at) + 1, nbytes(norm[start:at]) + 1, start


def python_matches(pattern, text, unicode):
    norm = text.replace("\r\n", "\n").replace("\r", "\n")
    rx = re.compile(pattern, re.M | (0 if unicode else re.A))
    out = []
    pos = 0
    while norm and pos <= len(norm):  # an empty text has no line
        m = rx.search(norm, pos)
        if m is None:
            break
        s, e = m.span()
        if s == len(norm) and norm.endswith("\n"):
            break  # no line begins after the closing line end
        line, col, line_start = place(norm, s)
        last_byte = e - 1 if e > s else s
        last_end = norm.find("\n", last_byte if e > s else s)
        if e > s and norm[e - 1] == "\n":
            last_end = e - 1
            end_line, end_col = norm.count("\n", 0, e) + 1, 1
        else:
            end_line, end_col, _ = place(norm, e)
        if last_end < 0:
            last_end = len(norm)
        groups = []
        for g in range(1, rx.groups + 1):
            gs, ge = m.span(g)
            groups.append(None if gs < 0 else
                          (nbytes(norm[line_start:gs]) + 1, nbytes(norm[gs:ge])))
        out.append((line, col, end_line, end_col, nbytes(norm[s:e]),
                    norm[line_start:last_end], groups))
        pos = e if e > s else e + 1
    return out


def library_matches(pattern, text, unicode):
    found = qg.search_text("t.txt", text, pattern, syntax="standard", multiline=True,
                           unicode=unicode, captures=True, match_length=True, max_results=0)
    return [(m["line"], m["col"], m["end_line"], m["end_col"], m["length"], m["text"],
             [None if g is None else (g["col"], g["length"]) for g in m["groups"]])
            for m in found["matches"]]


class AgainstPython(unittest.TestCase):
    def test_generated_patterns_over_generated_texts(self):
        rng = random.Random(SEED)
        compared = 0
        for case in range(CASES):
            pattern = generated_pattern(rng)
            text = generated_text(rng)
            unicode = case % 3 == 0
            try:
                expected = python_matches(pattern, text, unicode)
            except re.error:
                continue
            with self.subTest(pattern=pattern, text=text, unicode=unicode):
                self.assertEqual(library_matches(pattern, text, unicode), expected)
            compared += 1
        self.assertGreater(compared, CASES * 0.9)


class Refusals(unittest.TestCase):
    def test_a_pattern_that_needs_a_line_end_names_the_key(self):
        for pattern in [r"a\nb", r"[\n]", r"x(\n|\n\n)"]:
            with self.subTest(pattern=pattern):
                with self.assertRaisesRegex(qg.QuenmarGrepError, '"multiline"'):
                    qg.search_text("t.txt", "a\nb\n", pattern, syntax="standard")

    def test_a_pattern_that_may_stay_in_a_line_is_taken(self):
        for pattern in [r"a\n|b", r"a\s*", r"[\n\r]?a", r"(?s)a."]:
            with self.subTest(pattern=pattern):
                found = qg.search_text("t.txt", "ab\nb\n", pattern, syntax="standard")
                self.assertGreater(found["total_matches"], 0)

    def test_the_dialect_is_refused(self):
        with self.assertRaisesRegex(qg.QuenmarGrepError, "standard syntax"):
            qg.search_text("t.txt", "a\n", "a", regex=True, syntax="dialect", multiline=True)


class Literals(unittest.TestCase):
    def test_a_literal_with_line_ends_matches_any_line_end(self):
        text = "one\r\ntwo\rone\ntwo\n"
        found = qg.search_text("t.txt", text, "one\r\ntwo", multiline=True)
        self.assertEqual([(m["line"], m["end_line"], m["end_col"]) for m in found["matches"]],
                         [(1, 2, 4), (3, 4, 4)])


class Trees(unittest.TestCase):
    """A tree searched on one thread and on four gives the same document, and
    the printed lines number each line of a match, its context and the
    lines after it as the file does, every line once."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        rng = random.Random(SEED)
        for i in range(40):
            with open(os.path.join(cls.dir, "f%02d.txt" % i), "w", newline="") as f:
                f.write(generated_text(rng) * 3)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def test_threads_give_the_same_document(self):
        for pattern in [r"a\n+b", r"\s{2,}", r"^\w*$\n^x"]:
            with self.subTest(pattern=pattern):
                docs = [qg.search(self.dir, pattern, syntax="standard", multiline=True,
                                  context_lines=1, captures=True, threads=n, max_results=0)
                        for n in (1, 4)]
                for doc in docs:
                    del doc["duration_ms"]
                self.assertGreater(docs[0]["total_matches"], 0)
                self.assertEqual(docs[0], docs[1])

    def test_printed_lines_follow_the_file(self):
        text = "one\ntwo\nthree\nfour\nfive\nsix\n"
        printed, _ = qg.search_lines("t.txt", r"two\nthree|\nfour|six", text=text,
                                     syntax="standard", multiline=True, context_lines=1,
                                     line_number=True, column=True, with_filename=False)
        self.assertEqual(printed, "1-one\n2:1:two\n3:1:three\n4:1:four\n5-five\n6:1:six\n")


class Cap(unittest.TestCase):
    def test_a_match_past_the_cap_fails_that_file_with_a_message(self):
        lines = qg.SCAN_MAX_MATCH_LINES if hasattr(qg, "SCAN_MAX_MATCH_LINES") else 1000
        within = "start\n" + "x\n" * (lines - 2) + "end\n"
        found = qg.search_text("t.txt", within, r"start[\s\S]*end", syntax="standard",
                               multiline=True)
        self.assertEqual(found["matches"][0]["end_line"], lines)
        beyond = "start\n" + "x\n" * (lines - 1) + "end\n"
        with self.assertRaisesRegex(qg.QuenmarGrepError, "more than %d lines" % lines):
            qg.search_text("t.txt", beyond, r"start[\s\S]*end", syntax="standard",
                           multiline=True)


if __name__ == "__main__":
    unittest.main()
