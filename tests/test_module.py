"""The Python surface of tolva._core: members, signatures, argument conversion, errors."""
import inspect as pyinspect

import pytest

import tolva
from tolva import _core

FORMAT_ERROR = "format must be pptx or vsdx"

ONE_BOX = (
    '<document version="2"><slide size="letter" orientation="portrait">'
    '<rect id="a" x="72" y="72" width="144" height="72"><text>Sensor</text></rect>'
    "</slide></document>"
)


class Str(str):
    pass


class Bytes(bytes):
    pass


class Dict(dict):
    pass


def made_or_skip(call, *args, **kwargs):
    """Runs a call that needs the full pipeline; skipped while its stages are missing."""
    try:
        return call(*args, **kwargs)
    except NotImplementedError as e:
        pytest.skip(str(e))


@pytest.fixture
def created():
    return made_or_skip(_core.create, ONE_BOX)


def test_module_members_in_order():
    names = [n for n in vars(_core) if not n.startswith("__")]
    # _set_memo is the private switch of the memo of recent results, for benchmarks and tests.
    assert names == ["Result", "create", "inspect", "replace", "lint", "_set_memo"]
    assert _core.__doc__ == (
        "The engine behind tolva: create, inspect, replace and lint, and their Result.")
    assert _core.Result.__module__ == "tolva._core"
    assert [tolva.Result, tolva.create, tolva.inspect, tolva.replace, tolva.lint] == [
        _core.Result,
        _core.create,
        _core.inspect,
        _core.replace,
        _core.lint,
    ]


@pytest.mark.parametrize(
    ("member", "signature"),
    [
        (_core.create, "(tolvaml, assets=None, format='pptx')"),
        (_core.inspect, "(data, format='pptx')"),
        (_core.replace, "(data, tolvaml, expected_snapshot, assets=None, format='pptx')"),
        (_core.Result.package_bytes, "($self)"),
        (_core.Result.pptx_bytes, "($self)"),
        (_core.Result.render_png, "($self, slide=1, dpi=144, overlay=True)"),
        (_core.Result.render_svg, "($self, slide=1, overlay=True)"),
        (_core.Result.render_pdf, "($self, overlay=False)"),
        (_core.lint, "(tolvaml)"),
    ],
)
def test_text_signatures_and_docs_with_an_example(member, signature):
    assert member.__text_signature__ == signature
    # help() shows a sentence and then an example to run (the doctests run them).
    assert member.__doc__[0].isupper() and "\n\n>>> " in member.__doc__
    pyinspect.signature(member)  # parses


def test_result_is_made_only_by_the_functions():
    with pytest.raises(TypeError):
        _core.Result()


@pytest.mark.parametrize("fmt", ["PPTX", "pptx ", " vsdx", "", "pdf", "pptx\0", "Vsdx"])
@pytest.mark.parametrize(
    "call",
    [
        lambda fmt: _core.create(ONE_BOX, format=fmt),
        lambda fmt: _core.create("<not xml", None, fmt),
        lambda fmt: _core.inspect(b"not a package", fmt),
        lambda fmt: _core.replace(b"", ONE_BOX, "stale", format=fmt),
    ],
    ids=["create", "create-bad-markup", "inspect", "replace"],
)
def test_unknown_format_refused_before_any_work(call, fmt):
    with pytest.raises(ValueError) as info:
        call(fmt)
    assert type(info.value) is ValueError
    assert info.value.args == (FORMAT_ERROR,)


@pytest.mark.parametrize(
    ("call", "error", "text"),
    [
        (lambda: _core.create(1), TypeError, "'tolvaml'"),
        (lambda: _core.create(b"<document/>"), TypeError, "'tolvaml'"),
        (lambda: _core.create(ONE_BOX, [b"x"]), TypeError, "'assets'"),
        (lambda: _core.create(ONE_BOX, {1: b"x"}), TypeError, "'assets'"),
        (lambda: _core.create(ONE_BOX, {"a.png": "text"}), TypeError, "Can't extract `str` to `Vec`"),
        (lambda: _core.create(ONE_BOX, {"a.png": 7}), TypeError, "'assets'"),
        (lambda: _core.create(ONE_BOX, {"a.png": [1, 256]}), TypeError, "'assets'"),
        (lambda: _core.create(ONE_BOX, {"a.png": [-1]}), TypeError, "'assets'"),
        (lambda: _core.create(ONE_BOX, {"a.png": [1.0]}), TypeError, "'assets'"),
        (lambda: _core.create(ONE_BOX, format=b"pptx"), TypeError, "'format'"),
        (lambda: _core.create(ONE_BOX, format=None), TypeError, "'format'"),
        (lambda: _core.inspect(bytearray(b"PK")), TypeError, "'data'"),
        (lambda: _core.inspect(memoryview(b"PK")), TypeError, "'data'"),
        (lambda: _core.inspect("PK"), TypeError, "'data'"),
        (lambda: _core.replace(bytearray(), 1, None), TypeError, "'data'"),
        (lambda: _core.replace(b"", 1, None), TypeError, "'tolvaml'"),
        (lambda: _core.replace(b"", ONE_BOX, None), TypeError, "'expected_snapshot'"),
        (lambda: _core.replace(b"", ONE_BOX, "s", {"a": "x"}), TypeError, "Can't extract `str` to `Vec`"),
        # Conversion runs in parameter order, so a bad earlier argument wins over the format.
        (lambda: _core.create(1, format="nope"), TypeError, "'tolvaml'"),
        (lambda: _core.replace(b"", ONE_BOX, "s", [], format="nope"), TypeError, "'assets'"),
    ],
)
def test_argument_conversion_refusals(call, error, text):
    with pytest.raises(error) as info:
        call()
    assert type(info.value) is error
    assert text in str(info.value)


@pytest.mark.parametrize(
    "call",
    [
        lambda: _core.create(),
        lambda: _core.create(ONE_BOX, tolvaml=ONE_BOX),
        lambda: _core.create(ONE_BOX, bogus=1),
        lambda: _core.create(ONE_BOX, None, "pptx", 4),
        lambda: _core.inspect(),
        lambda: _core.replace(b"", ONE_BOX),
    ],
)
def test_missing_duplicate_and_unknown_arguments(call):
    with pytest.raises(TypeError):
        call()


# Arguments that pass conversion reach the format check, which then refuses "nope".
@pytest.mark.parametrize(
    "call",
    [
        lambda: _core.create(Str(ONE_BOX), format="nope"),
        lambda: _core.create(tolvaml=ONE_BOX, assets={}, format="nope"),
        lambda: _core.create(ONE_BOX, Dict({"a.png": b"\x89PNG"}), "nope"),
        lambda: _core.create(ONE_BOX, {"a.png": [137, 80, 78, 71]}, "nope"),
        lambda: _core.create(ONE_BOX, {"a.png": (0, 255), "b.png": range(4)}, "nope"),
        lambda: _core.create(ONE_BOX, {"a.png": bytearray(b"GIF8"), "b": Bytes(b"x")}, "nope"),
        lambda: _core.create(ONE_BOX, {Str("é.svg"): [True, False]}, "nope"),
        lambda: _core.inspect(Bytes(b"PK"), format=Str("nope")),
        lambda: _core.inspect(data=b"", format="nope"),
        lambda: _core.replace(b"", Str(ONE_BOX), Str(""), None, "nope"),
        lambda: _core.replace(
            data=b"", tolvaml=ONE_BOX, expected_snapshot="x", assets={"a": [1, 2]}, format="nope"
        ),
    ],
)
def test_accepted_arguments_reach_the_format_check(call):
    with pytest.raises(ValueError, match=f"^{FORMAT_ERROR}$"):
        call()


def test_assets_value_changing_the_dict_while_read():
    assets = {}

    class Sneaky:
        def __len__(self):
            assets.clear()
            assets.update({f"k{i}": b"" for i in range(100)})
            return 1

        def __getitem__(self, i):
            if i:
                raise IndexError
            return 7

    assets["a.png"] = Sneaky()
    with pytest.raises(ValueError, match=f"^{FORMAT_ERROR}$"):
        _core.create(ONE_BOX, assets, "nope")


@pytest.mark.parametrize(
    ("document", "text"),
    [
        (
            '<document version="3" lang="en"/>',
            '1:11: unsupported_version: version must be 2 | fix: Use version="2" for the current '
            "authoring vocabulary.; 1:1: validation_error: <document> only accepts version and "
            "figure-label",
        ),
        ("<slide/>", "1:1: validation_error: root element must be <document>, found <slide>"),
    ],
)
def test_create_diagnostics_as_markup_error(document, text):
    with pytest.raises(tolva.MarkupError) as info:
        _core.create(document)
    assert info.value.args == (text,)
    assert isinstance(info.value, ValueError)


def test_create_malformed_document():
    with pytest.raises(tolva.MarkupError) as info:
        _core.create("<document")
    text = str(info.value)
    assert text.startswith("1:1: invalid_xml: invalid XML: ")
    assert text.endswith(
        " | fix: Check closing tags, quoted attributes, and escaped text (use &amp; for &)."
    )
    assert text.count(" | fix: ") == 1


def test_result_members(created):
    assert created.slide_count == 1
    assert isinstance(created.tolvaml, str)
    assert len(created.snapshot) == 12
    assert created.warnings is not created.warnings
    assert created.package_bytes() == created.pptx_bytes()


def test_empty_assets_same_as_none(created):
    assert _core.create(ONE_BOX, {}).package_bytes() == created.package_bytes()


def test_inspect_keeps_the_input_bytes(created):
    data = created.package_bytes()
    result = made_or_skip(_core.inspect, data)
    assert result.package_bytes() == data
    assert type(result.package_bytes()) is bytes
    assert result.snapshot == created.snapshot


def test_vsdx_pptx_bytes_returns_the_vsdx_package():
    result = made_or_skip(_core.create, ONE_BOX, format="vsdx")
    assert result.pptx_bytes() == result.package_bytes()


def test_replace_with_a_wrong_snapshot_is_stale(created):
    with pytest.raises(tolva.StaleSnapshotError) as info:
        made_or_skip(_core.replace, created.package_bytes(), ONE_BOX, "wrong\n")
    assert (info.value.expected, info.value.current) == ("wrong\n", created.snapshot)


@pytest.mark.parametrize(
    ("kwargs", "error"),
    [
        ({"slide": -1}, OverflowError),
        ({"slide": 2**64}, OverflowError),
        ({"dpi": -1}, OverflowError),
        ({"dpi": 2**32}, OverflowError),
        ({"slide": 1.0}, TypeError),
        ({"dpi": "144"}, TypeError),
    ],
)
def test_render_png_argument_conversion(created, kwargs, error):
    with pytest.raises(error) as info:
        created.render_png(**kwargs)
    assert type(info.value) is error
    assert f"'{next(iter(kwargs))}'" in str(info.value)


@pytest.mark.parametrize(("slide", "message"), [
    (0, "slides are numbered from 1; the drawing has 1 slide"),
    (2, "slide 2 does not exist: the drawing has 1 slide"),
])
def test_render_png_slide_out_of_range(created, slide, message):
    for render in (created.render_png, created.render_svg):
        with pytest.raises(tolva.RenderError) as info:
            render(slide)
        assert info.value.args == (message,)


def test_figures_default_to_their_overlay(created):
    # Previews keep the review overlay unless told otherwise; the PDF is clean unless told.
    assert created.render_png() == created.render_png(1, 144, True) != created.render_png(
        overlay=False)
    assert created.render_svg() == created.render_svg(1, overlay=1)
    assert "#e0e0e0" in created.render_svg() and "#e0e0e0" not in created.render_svg(overlay=[])
    assert created.render_pdf() == created.render_pdf(False) != created.render_pdf(overlay=True)
    with pytest.raises(TypeError):
        created.render_pdf(1, 2)
    with pytest.raises(OverflowError):
        created.render_svg(-1)


def test_lint_lists_problems_with_positions():
    assert _core.lint(ONE_BOX) == []
    assert _core.lint("<document/>") == [
        (1, 1, "validation_error",
         "document has no slides; expected one or more <slide> elements", True)]
    with pytest.raises(TypeError):
        _core.lint(b"<document/>")
