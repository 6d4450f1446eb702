"""Every public function, class and method of tolva explains itself in help() with an
example, and every example runs as written."""
from __future__ import annotations

import doctest
import inspect as pyinspect

import pytest

import tolva
from tolva import _core, errors

PUBLIC = [
    tolva,
    errors,
    _core.create,
    _core.inspect,
    _core.replace,
    _core.lint,
    _core.Result,
    *(getattr(_core.Result, name) for name in ("tolvaml", "slide_count", "warnings", "snapshot",
                                               "package_bytes", "pptx_bytes", "render_png",
                                               "render_svg", "render_pdf")),
    errors.Diagnostic,
    errors.Error,
    errors.MarkupError,
    errors.StaleSnapshotError,
    errors.PackageError,
    errors.RenderError,
]


def name_of(member) -> str:
    return getattr(member, "__qualname__", None) or getattr(member, "__name__", repr(member))


@pytest.mark.parametrize("member", PUBLIC, ids=name_of)
def test_each_public_member_has_a_doc_whose_examples_pass(member):
    doc = pyinspect.getdoc(member)
    # A summary sentence first, as help() shows it.
    assert doc and doc.split("\n\n")[0].endswith("."), name_of(member)
    test = doctest.DocTestParser().get_doctest(doc, {"tolva": tolva}, name_of(member), None, 0)
    assert test.examples, f"{name_of(member)} has no example"
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    runner.run(test)
    assert runner.summarize(verbose=False).failed == 0


def test_everything_exported_is_covered():
    exported = {getattr(tolva, name) for name in tolva.__all__}
    assert exported <= set(PUBLIC)
