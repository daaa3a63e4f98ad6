"""The stub covers the public face and everything public has a docstring."""

import ast
import inspect
from pathlib import Path

import tessarel

STUB = Path(__file__).resolve().parents[1] / "tessarel" / "__init__.pyi"


def public(obj):
    return [name for name in dir(obj) if not name.startswith("_")]


def stub_names():
    tree = ast.parse(STUB.read_text())
    top, members = set(), {}
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            top.add(node.name)
        if isinstance(node, ast.ClassDef):
            members[node.name] = {n.name for n in node.body if isinstance(n, ast.FunctionDef)} | {
                n.target.id for n in node.body if isinstance(n, ast.AnnAssign)}
        if isinstance(node, ast.AnnAssign):
            top.add(node.target.id)
    return top, members


def test_stub_lists_the_public_face():
    top, members = stub_names()
    assert set(tessarel.__all__) <= top
    for cls in (tessarel.Environment, tessarel.Estimate, tessarel.DesignResult):
        own = {n for n in public(cls) if not isinstance(getattr(cls, n), (int, str))}
        assert own <= members[cls.__name__], cls.__name__
    estimate = next(n for n in ast.walk(ast.parse(STUB.read_text()))
                    if isinstance(n, ast.FunctionDef) and n.name == "estimate")
    keywords = {a.arg for a in estimate.args.kwonlyargs}
    assert keywords == set(tessarel._tessarel._field_names()) - {"name", "count", "mode", "part", "vccint", "instance"}


def test_everything_public_has_a_docstring():
    for name in tessarel.__all__:
        obj = getattr(tessarel, name)
        assert inspect.getdoc(obj), name
        if inspect.isclass(obj) and not issubclass(obj, BaseException):
            for member in public(obj):
                if member in ("count", "index") and issubclass(obj, tuple):
                    continue
                assert inspect.getdoc(getattr(obj, member)), f"{name}.{member}"
