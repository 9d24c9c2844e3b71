"""mypy over the examples of a page: the Python session lines (">>> " and "... ") of every example,
in order, as one program, checked against the qorhost type stubs (qorhost.pyi beside the module,
found through MYPYPATH). A program that misuses qorhost is checked too, so that the stubs are known
to be read. Exit code 0 when both come out as they should.

    python3 check_doc_types.py docs/python.md
"""
import os
import subprocess
import sys
import tempfile

# pandas ships no type information of its own (no pandas-stubs in the distribution): its names are Any.
CONFIGURATION = """[mypy]
[mypy-pandas.*]
ignore_missing_imports = True
[mypy-matplotlib.*]
ignore_missing_imports = True
"""
MISUSE = 'import qorhost\nqorhost.acquire("demo.json", "one", simulated=1.5)\nqorhost.load(5).missing\n'


def examples(page):
    lines = []
    with open(page, encoding="utf-8") as file:
        for line in file:
            code = line.strip("\n").lstrip()
            if code.startswith(">>> ") or code.startswith("... ") or code in (">>>", "..."):
                lines.append(code[4:])
    return "\n".join(lines) + "\n"


def mypy(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)
    return subprocess.run([sys.executable, "-m", "mypy", "--config-file", os.path.join(folder, "mypy.ini"),
                           "--cache-dir", os.devnull, "--no-error-summary", path], capture_output=True, text=True)


def main():
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "mypy.ini"), "w") as file:
            file.write(CONFIGURATION)
        code = examples(sys.argv[1])
        if "import qorhost" not in code:
            print(f"{sys.argv[1]}: no example imports qorhost", file=sys.stderr)
            return 1
        checked = mypy(folder, "examples.py", code)
        if checked.returncode != 0:
            print(f"mypy finds faults in the examples of {sys.argv[1]}:\n{checked.stdout}{checked.stderr}", file=sys.stderr)
            return 1
        misuse = mypy(folder, "misuse.py", MISUSE)
        expected = ('Argument 2 to "acquire" has incompatible type "str"', 'Argument "simulated" to "acquire"',
                    '"Run" has no attribute "missing"', 'Argument 1 to "load" has incompatible type "int"')
        missing = [text for text in expected if text not in misuse.stdout]
        if missing:
            print(f"mypy does not read the qorhost stubs (missing: {missing}):\n{misuse.stdout}{misuse.stderr}",
                  file=sys.stderr)
            return 1
        print(f"mypy: the {code.count(chr(10))} example lines of {sys.argv[1]} check, and misuse is found")
        return 0


if __name__ == "__main__":
    sys.exit(main())
