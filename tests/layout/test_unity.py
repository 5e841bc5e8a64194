"""A library's files compile eight at a time as one (SYNTH_UNITY_BUILD), so what one file keeps
to itself at file scope is seen by the files after it in its batch: a clash is a compile error
at best, and at worst a helper of one file wins the overload resolution of a call in the next.
So a file keeps its file-local helpers in a namespace named after the file inside its anonymous
one, and leaves no using-directive or macro at file scope for the next file to inherit. The
build lists each library's files (tests/CMakeLists.txt); `test_unity.py --libraries LIST --list
[library...]` lists what breaks that, and each file-local name (the files' namespaces included)
that another file of its library spells, for a reader to judge."""
import functools
import os
import re
import sys
import unittest

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

# Library -> its source files, as the build lists them (read_libraries).
LIBRARIES = {}

IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
KEYWORDS = {
    "const", "constexpr", "static", "inline", "struct", "class", "enum", "union", "using", "typedef",
    "unsigned", "signed", "int", "char", "bool", "float", "double", "void", "long", "short", "auto",
    "template", "typename", "std", "operator", "volatile", "thread_local", "extern", "noexcept",
    "constinit", "consteval", "alignas", "sizeof", "return", "namespace", "public", "private", "final",
}


def read_libraries(path):
    """Library -> its sources from the list the build writes (tests/CMakeLists.txt): a line a
    library, "name<TAB>source folder<TAB>source<TAB>...". The batches the build generates are
    not the library's own files."""
    build = os.path.dirname(os.path.abspath(path))
    while not os.path.isfile(os.path.join(build, "CMakeCache.txt")) and os.path.dirname(build) != build:
        build = os.path.dirname(build)
    libraries = {}
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if not line.strip():
                continue
            name, folder, *files = line.split("\t")
            files = [os.path.normpath(os.path.join(folder, file)) for file in files]
            libraries[name] = sorted(file for file in files if file.endswith((".cpp", ".cc", ".cxx", ".c"))
                                     and not file.startswith(build + os.sep))
    return libraries


def sources(library):
    return LIBRARIES[library]


def strip(text):
    """The text with comments, string and character literals blanked (newlines kept)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            k = text.find("(", i)
            end = ")" + text[i + 2:k] + '"'
            j = text.find(end, k)
            j = n if j < 0 else j + len(end)
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'" and not (c == "'" and i > 0 and text[i - 1].isalnum()):
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (min(j, n) - i - 1) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def without_template_head(decl):
    """The declaration without its leading `template <...>` heads (a '>' within parentheses
    closes nothing)."""
    while True:
        m = re.match(r"^template\s*<", decl)
        if not m:
            return decl
        depth, parens, k = 1, 0, m.end()
        while k < len(decl) and depth:
            ch = decl[k]
            parens += {"(": 1, ")": -1}.get(ch, 0)
            if not parens:
                depth += {"<": 1, ">": -1}.get(ch, 0)
            k += 1
        decl = decl[k:].strip()


def internal_constant(decl, declared_extern):
    """A const or constexpr variable at namespace scope whose linkage is internal (no extern
    declaration of it ahead), from its declaration with template arguments removed."""
    m = re.match(r"^([^=\[{(]*?)\s*([A-Za-z_][\w:]*)\s*(=|\[|\{|$)", decl)
    if not m or "::" in m.group(2) or m.group(2) in declared_extern:
        return False
    head = m.group(1)
    if re.search(r"\b(extern|inline|typedef|using)\b", head):
        return False
    return re.search(r"\bconstexpr\b", head) is not None or (
        re.search(r"\bconst\b", head) is not None and ("*" not in head or re.search(r"\*\s*const$", head)))


@functools.lru_cache(maxsize=None)
def own_externs(path):
    """(the names the file's extern declarations give, the project headers it includes)."""
    with open(path, encoding="utf-8", errors="replace") as f:
        raw = f.read()
    found, headers = set(), []
    for m in re.finditer(r"\bextern\b(?!\s*\")([^;{}]*);", strip(raw)):
        found |= set(IDENT.findall(re.sub(r"\[[^\]]*\]", " ", m.group(1))))
    for include in re.findall(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', raw, re.M):
        for base in (TOP, os.path.dirname(path)):
            header = os.path.normpath(os.path.join(base, include))
            if os.path.isfile(header):
                headers.append(header)
                break
    return found, headers


@functools.lru_cache(maxsize=None)
def header_names(path):
    """Every name the project headers the file includes (directly or not) spell."""
    found, seen, todo = set(), {path}, list(own_externs(path)[1])
    while todo:
        here = todo.pop()
        if here not in seen:
            seen.add(here)
            with open(here, encoding="utf-8", errors="replace") as f:
                found |= set(IDENT.findall(strip(f.read())))
            todo += own_externs(here)[1]
    return frozenset(found)


@functools.lru_cache(maxsize=None)
def extern_names(path):
    """The names an extern declaration in the file or in a header it includes gives."""
    found, seen, todo = set(), set(), [path]
    while todo:
        here = todo.pop()
        if here not in seen:
            seen.add(here)
            names, headers = own_externs(here)
            found |= names
            todo += headers
    return frozenset(found)


@functools.lru_cache(maxsize=None)
def file_scope(path):
    """(file-local names another file of a batch sees, the namespaces among them, the
    using-directives it inherits, the macros left defined) of one .cpp. A name in a named
    namespace inside the anonymous one is seen by no other file."""
    with open(path, encoding="utf-8", errors="replace") as f:
        raw = f.read()
    text = strip(raw)
    # Preprocessor lines: a #define without a later #undef of the same name, in order (an #undef
    # ahead of the #define, making room for it, leaves the macro defined).
    macros = []
    for m in re.finditer(r"^[ \t]*#[ \t]*(define|undef)[ \t]+([A-Za-z_][A-Za-z0-9_]*)", text, re.M):
        if m.group(2) in macros:
            macros.remove(m.group(2))
        if m.group(1) == "define":
            macros.append(m.group(2))
    text = re.sub(r"^[ \t]*#.*?(?<!\\)$", lambda m: re.sub(r"[^\n]", " ", m.group(0)), text, flags=re.M | re.S)

    names, spaces, usings = set(), set(), []
    # Scope stack: ("ns", "anonymous" | "named" | "inline") for a namespace body, ("other", None)
    # for any other braces. An inline namespace hides nothing: its names are its parent's too.
    stack = []
    statement = ""
    i, n = 0, len(text)

    def at_namespace_scope():
        return all(kind == "ns" for kind, _ in stack)

    def hidden():
        """Inside a named namespace within an anonymous one."""
        seen_anon = False
        for _, what in stack:
            if what == "anonymous":
                seen_anon = True
            elif what == "named" and seen_anon:
                return True
        return False

    def local_here():
        return any(what == "anonymous" for _, what in stack)

    def declare(stmt):
        s = " ".join(stmt.split())
        if not s or s.startswith(("namespace", "extern \"", "static_assert")):
            return
        # Attributes and template heads go first: `template <class T> static T F(T)` is as
        # file-local as any static function.
        s = re.sub(r"\[\[.*?\]\]|__attribute__\s*\(\(.*?\)\)", " ", s).strip()
        bare = without_template_head(s)
        while True:
            shorter = re.sub(r"<[^<>;{}()]*>", " ", bare)
            if shorter == bare:
                break
            bare = shorter
        is_static = re.match(r"^((inline|constexpr|const|consteval|constinit)\s+)*static\b", bare) is not None
        if hidden() or s.startswith("using namespace") or re.match(r"^enum\s*:", s):
            return
        # A type alias or a constant at namespace scope is the file's own even outside the
        # anonymous namespace (a constant's linkage is internal), and the next file sees it.
        alias = re.match(r"^(using\s+[A-Za-z_]\w*\s*=|typedef\b)", s) is not None
        # A function of external linkage that no header declares is the file's own as well.
        m = re.match(r"^([^=(]*[\w*&>\s])\s*(?<![\w:])([A-Za-z_]\w*)\s*\(", bare)
        undeclared = (m is not None and m.group(2) not in KEYWORDS | {"main", "operator"}
                      and not re.search(r"\b(typedef|using|operator)\b", m.group(1))
                      and all(what != "extern" for _, what in stack) and m.group(2) not in header_names(path))
        if not (local_here() or is_static or alias or undeclared or internal_constant(bare, extern_names(path))):
            return
        # A file's own operator wins `a < b` in the next file as a helper wins a call there.
        m = re.search(r"(^|[^\w:])operator\s*(\(\)|\[\]|new|delete|[^\w\s(]+)\s*\(", s)
        if m:
            names.add("operator" + m.group(2))
            return
        m = re.match(r"^(?:template\s*<.*?>\s*)?(?:struct|class|union|enum(?:\s+class|\s+struct)?)\s+([A-Za-z_]\w*)", s)
        if m:
            names.add(m.group(1))
            return
        m = re.match(r"^using\s+([A-Za-z_]\w*)\s*=", s)
        if m:
            names.add(m.group(1))
            return
        m = re.match(r"^typedef\b.*?\(\s*\*\s*([A-Za-z_]\w*)\s*\)\s*\(.*\)$", s) or \
            re.match(r"^typedef\b.*?([A-Za-z_]\w*)\s*(\[.*\])?$", s)
        if m:
            names.add(m.group(1))
            return
        # Functions and variables: each declarator's name, ahead of its '(' '[' '=' or '{'.
        s = re.sub(r"\[\[.*?\]\]", " ", s)
        while True:
            shorter = re.sub(r"<[^<>;{}]*>", " ", s)
            if shorter == s:
                break
            s = shorter
        m = re.match(r"^using\s+(?:typename\s+)?[\w:]*::([A-Za-z_]\w*)$", s)
        if m:
            names.add(m.group(1))
            return
        parts, depth, last = [], 0, 0
        for k, ch in enumerate(s):
            if ch in "([{":
                depth += 1
            elif ch in ")]}":
                depth -= 1
            elif ch == "," and depth == 0:
                parts.append(s[last:k])
                last = k + 1
        parts.append(s[last:])
        head = re.split(r"[(\[={]", parts[0], maxsplit=1)[0]
        m = re.search(r"(::\s*)?([A-Za-z_]\w*)\s*$", head)
        if m and not m.group(1) and m.group(2) not in KEYWORDS:
            names.add(m.group(2))
        for part in parts[1:]:
            m = re.match(r"^[\s*&]*([A-Za-z_]\w*)", part)
            if m and m.group(1) not in KEYWORDS:
                names.add(m.group(1))

    while i < n:
        c = text[i]
        if c == "{":
            stmt = statement.strip()
            if at_namespace_scope():
                m = re.match(r"^(inline\s+)?namespace(\s+[A-Za-z_][\w:]*)?\s*$", stmt)
                if m:
                    what = "anonymous" if m.group(2) is None else "inline" if m.group(1) else "named"
                    if m.group(2) and local_here() and not hidden():
                        names.add(m.group(2).strip())
                        if what == "named":
                            spaces.add(m.group(2).strip())
                    stack.append(("ns", what))
                    statement = ""
                    i += 1
                    continue
                if stmt.startswith('extern "'):
                    stack.append(("ns", "extern"))
                    statement = ""
                    i += 1
                    continue
                declare(stmt)
                if re.match(r"^(?:typedef\s+)?enum\b(?!\s+(class|struct)\b)", stmt) and not hidden():
                    # Plain enumerators join the enclosing scope, the anonymous namespace or not.
                    j = text.find("}", i)
                    for item in text[i + 1:j].split(","):
                        m = IDENT.match(item.strip())
                        if m:
                            names.add(m.group(0))
            stack.append(("other", None))
            statement = ""
        elif c == "}":
            if stack:
                stack.pop()
            statement = ""
        elif c == ";":
            if at_namespace_scope():
                s = statement.strip()
                if s.startswith("using namespace"):
                    if not hidden():
                        usings.append(s)
                else:
                    declare(s)
            statement = ""
        else:
            if at_namespace_scope():
                statement += c
        i += 1
    return names, spaces, usings, macros


@functools.lru_cache(maxsize=None)
def library_report(library):
    """(clashes, file-scope leaks, names spelled in another file) for one library."""
    files = sources(library)
    scopes = {path: file_scope(path) for path in files}
    owners = {}
    for path, (names, _, _, _) in scopes.items():
        for name in names:
            owners.setdefault(name, []).append(os.path.relpath(path, TOP))
    clashes = {name: paths for name, paths in owners.items() if len(paths) > 1}
    leaks = []
    for path, (_, _, usings, macros) in scopes.items():
        rel = os.path.relpath(path, TOP)
        leaks += ["%s: %s" % (rel, u) for u in usings]
        leaks += ["%s: #define %s" % (rel, m) for m in macros]
    spelled = []
    tokens = {}
    for path in files:
        with open(path, encoding="utf-8", errors="replace") as f:
            tokens[path] = set(IDENT.findall(strip(f.read())))
    for name, paths in owners.items():
        if len(paths) > 1:
            continue
        others = [os.path.relpath(p, TOP) for p in files if os.path.relpath(p, TOP) != paths[0] and name in tokens[p]]
        if others:
            spelled.append((name, paths[0], others))
    return clashes, leaks, spelled


class UnityBatches(unittest.TestCase):
    def test_the_build_lists_every_library_with_its_files(self):
        # An empty or stale list would pass every check below.
        self.assertIn("engine", LIBRARIES)
        for library, files in LIBRARIES.items():
            with self.subTest(library=library):
                self.assertNotEqual([], files)
                self.assertEqual([], [file for file in files if not os.path.isfile(file)])

    def test_no_two_files_of_a_library_share_a_file_local_name(self):
        for library in LIBRARIES:
            with self.subTest(library=library):
                clashes, _, _ = library_report(library)
                self.assertEqual({}, clashes)

    def test_file_local_helpers_sit_in_the_files_namespace(self):
        # What a later file cannot name cannot win its overload resolution either.
        for library in LIBRARIES:
            for path in sources(library):
                with self.subTest(path=os.path.relpath(path, TOP)):
                    names, spaces, _, _ = file_scope(path)
                    self.assertEqual(set(), names - spaces)
                    self.assertLessEqual(len(spaces), 1)

    def test_no_using_directive_or_macro_outlives_its_file(self):
        for library in LIBRARIES:
            with self.subTest(library=library):
                _, leaks, _ = library_report(library)
                self.assertEqual([], leaks)


class FileScopeReading(unittest.TestCase):
    """What the reading of one file takes for seen by the next file of its batch."""

    CASES = [
        # (source, the names the next file sees, the macros left defined)
        ("static int Helper(int v) { return v; }\n", {"Helper"}, []),
        ("template <typename T, typename = std::enable_if_t<(sizeof(T) > 1)>>\n"
         "static T Twice(T v) { return v + v; }\n", {"Twice"}, []),
        ("[[maybe_unused]] static int Spare(int v) { return v; }\n", {"Spare"}, []),
        ("namespace {\ninline namespace flat {\nint Peek(int v) { return v; }\n}\n}\n", {"flat", "Peek"}, []),
        ("namespace {\nbool operator<(const Note& a, const Note& b) { return a.pitch > b.pitch; }\n}\n",
         {"operator<"}, []),
        ("namespace {\nNote operator-(Note a) { return a; }\nbool operator==(Note, Note) { return true; }\n}\n",
         {"operator-", "operator=="}, []),
        ("enum Mode { kOff, kOn };\n", {"kOff", "kOn"}, []),
        ("using Sample = float;\nnamespace synth {\ntypedef int (*Callback)(int);\n}\n", {"Sample", "Callback"}, []),
        ("namespace synth {\nconstexpr float kGain = 0.5f;\nconst int kRows[] = {1, 2};\n"
         "const Row* const kFirst = kRowTable;\n}\n", {"kGain", "kRows", "kFirst"}, []),
        ("#undef LEVEL\n#define LEVEL 3\n", set(), ["LEVEL"]),
        ("namespace synth {\n#define SCALE(x) \\\n  ((x) * 2)\n}\n", set(), ["SCALE"]),
        # Seen by no other file, or not the file's own.
        ("namespace {\nnamespace mine {\nint Helper(int v) { return v; }\nenum { kA };\n}\n}\n", {"mine"}, []),
        ("extern const int kShared[2];\nconst int kShared[2] = {1, 2};\n", set(), []),
        ("int Twice(int v) { return v * 2; }\nnamespace synth {\nconstexpr bool Ordered() { return true; }\n}\n",
         {"Twice", "Ordered"}, []),
        ("#include \"Rows.h\"\nconst char* kName = \"x\";\nconst Row* First() { return nullptr; }\n"
         "const int Table::kCount = 4;\nbool Note::operator<(const Note& o) const { return pitch < o.pitch; }\n",
         set(), []),
        ("#define TEMPORARY 1\n#undef TEMPORARY\n", set(), []),
    ]

    def test_what_the_next_file_sees(self):
        import tempfile
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "Rows.h"), "w") as f:
                f.write("struct Row;\nconst Row* First();\n")
            for k, (source, seen, macros) in enumerate(self.CASES):
                path = os.path.join(folder, "case%d.cpp" % k)
                with open(path, "w") as f:
                    f.write(source)
                with self.subTest(source=source):
                    names, _, _, left = file_scope(path)
                    self.assertEqual(seen, names)
                    self.assertEqual(macros, left)


if __name__ == "__main__":
    if len(sys.argv) < 3 or sys.argv[1] != "--libraries":
        sys.exit("usage: test_unity.py --libraries BUILD/tests/layout/unity_libraries.txt [--list [library...]]")
    LIBRARIES.update(read_libraries(sys.argv[2]))
    del sys.argv[1:3]
    if len(sys.argv) > 1 and sys.argv[1] == "--list":
        for library in sys.argv[2:] or LIBRARIES:
            clashes, leaks, spelled = library_report(library)
            for name, paths in sorted(clashes.items()):
                print("%s: clash %s in %s" % (library, name, " ".join(paths)))
            for leak in leaks:
                print("%s: leak %s" % (library, leak))
            for name, owner, others in sorted(spelled):
                print("%s: %s (local to %s) spelled in %s" % (library, name, owner, " ".join(others)))
        sys.exit(0)
    unittest.main()
