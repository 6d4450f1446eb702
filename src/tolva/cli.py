"""The `tolva` command: TolvaML files in, packages, figures and diagnostics out.

Only file handling and argument parsing live here; every decision about drawings is the
engine's (tolva._core).
"""
from __future__ import annotations

import argparse
import os
import pathlib
import sys
import xml.parsers.expat
from importlib import metadata

from tolva import _core
from tolva.errors import Error, MarkupError, StaleSnapshotError

# Exit statuses.
OK, FAILED, USAGE = 0, 1, 2

PACKAGE_FORMATS = ("pptx", "vsdx")
FIGURE_FORMATS = ("png", "svg", "pdf")
STDIO = "-"


class UsageError(Exception):
    """Bad arguments or input that cannot be read: exit status 2."""


class Failure(Exception):
    """The engine refused the input: exit status 1."""


# --- input and output --------------------------------------------------------------------


def read_bytes(name: str) -> bytes:
    if name == STDIO:
        return sys.stdin.buffer.read()
    try:
        return pathlib.Path(name).read_bytes()
    except OSError as err:
        raise UsageError(f"cannot read {name}: {err.strerror or err}") from None


def read_text(name: str) -> str:
    data = read_bytes(name)
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as err:
        raise UsageError(f"{display_name(name)} is not UTF-8 text: {err.reason} at byte "
                         f"{err.start}") from None


def write_bytes(name: str, data: bytes) -> None:
    if name == STDIO:
        sys.stdout.buffer.write(data)
        sys.stdout.buffer.flush()
        return
    try:
        pathlib.Path(name).write_bytes(data)
    except OSError as err:
        raise UsageError(f"cannot write {name}: {err.strerror or err}") from None


def display_name(name: str) -> str:
    return "<stdin>" if name == STDIO else name


def suffix_of(name: str) -> str:
    return pathlib.PurePath(name).suffix.lower().lstrip(".") if name != STDIO else ""


def note(text: str) -> None:
    print(text, file=sys.stderr)


def file_error(name: str, message: str) -> None:
    """FILE: error: message, the form a compiler uses for a problem with no position."""
    note(f"{display_name(name)}: error: {message}")


def package_format(name: str, given: str | None, role: str) -> str:
    """The package format: --format when given, else the file's suffix."""
    if given:
        return given
    suffix = suffix_of(name)
    if suffix in PACKAGE_FORMATS:
        return suffix
    if name == STDIO:
        return "pptx"
    raise UsageError(f"cannot tell the package format of {role} {name} from its suffix; "
                     "use --format pptx or --format vsdx")


# --- pictures ----------------------------------------------------------------------------


def image_refs(markup: str) -> list[tuple[str, int, int]]:
    """(path, line, column) of every picture the markup names, in document order; none if
    it does not parse (the engine then reports why)."""
    refs: list[tuple[str, int, int]] = []
    parser = xml.parsers.expat.ParserCreate(namespace_separator="}")

    def start(tag: str, attributes: dict[str, str]) -> None:
        path = attributes.get("path")
        if tag.rsplit("}", 1)[-1] == "image" and path:
            refs.append((path, parser.CurrentLineNumber, parser.CurrentColumnNumber + 1))

    parser.StartElementHandler = start
    try:
        parser.Parse(markup.encode("utf-8"), True)
    except xml.parsers.expat.ExpatError:
        return []
    return refs


def asset_folder(args: argparse.Namespace, markup_name: str) -> pathlib.Path | None:
    folder = args.assets
    if folder is None and markup_name != STDIO:
        folder = str(pathlib.Path(markup_name).resolve().parent)
    if folder is None:
        return None
    base = pathlib.Path(folder).resolve()
    if not base.is_dir():
        raise UsageError(f"--assets {folder} is not a folder")
    return base


def load_assets(args: argparse.Namespace, markup: str, markup_name: str) -> dict[str, bytes]:
    """Pictures by the paths the markup names: looked up under --assets DIR (by default the
    markup file's folder) and never outside it; --asset NAME=PATH entries win."""
    assets: dict[str, bytes] = {}
    base = asset_folder(args, markup_name)
    if base is not None:
        for ref, _, _ in image_refs(markup):
            candidate = (base / ref).resolve()
            if ref not in assets and candidate.is_relative_to(base) and candidate.is_file():
                assets[ref] = read_bytes(str(candidate))
    for entry in args.asset or []:
        name, sep, path = entry.partition("=")
        if not sep or not name or not path:
            raise UsageError(f"--asset takes NAME=PATH, not {entry!r}")
        assets[name] = read_bytes(path)
    return assets


# Where inspect names the pictures a package already holds; replace takes them from there.
PACKAGE_PICTURES = "tolva-embedded/"


def missing_pictures(args: argparse.Namespace, markup: str, markup_name: str,
                     assets: dict[str, bytes], in_package: bool = False) -> list[tuple]:
    """A blocking problem at each picture element whose file was not found, naming where
    it was looked for; with in_package, pictures the package holds are not looked for."""
    base = asset_folder(args, markup_name)
    where = (f"looked in {base}" if base is not None
             else "markup from standard input has no folder; give --assets DIR or --asset")
    problems = []
    for path, line, column in image_refs(markup):
        if in_package and path.startswith(PACKAGE_PICTURES):
            continue
        if path not in assets:
            problems.append((line, column, "missing_picture",
                             f'picture "{path}" was not found ({where})', True))
    return problems


# --- engine calls ------------------------------------------------------------------------


def report_diagnostics(name: str, problems: list[tuple], blocking_only: bool = False,
                       stream=None) -> int:
    """Prints FILE:LINE:COLUMN: code: message lines (to standard error unless told);
    returns how many block."""
    blocking = 0
    for line, column, code, message, blocks in problems:
        if blocking_only and not blocks:
            continue
        blocking += bool(blocks)
        print(f"{display_name(name)}:{line}:{column}: {code}: {message}",
              file=stream or sys.stderr)
    return blocking


def report_refusal(name: str, markup: str, err: MarkupError) -> None:
    # Lint's findings carry the fix at the element's start tag; the refusal's own
    # diagnostics stand in when lint finds nothing that blocks.
    if report_diagnostics(name, _core.lint(markup), blocking_only=True):
        return
    report_diagnostics(name, [(d.line, d.column, d.code,
                               d.message + (f" | fix: {d.fix}" if d.fix else ""), True)
                              for d in err.diagnostics])


def create_result(markup: str, name: str, args: argparse.Namespace, fmt: str) -> _core.Result:
    assets = load_assets(args, markup, name)
    if report_diagnostics(name, missing_pictures(args, markup, name, assets)):
        raise Failure
    try:
        return _core.create(markup, assets, fmt)
    except MarkupError as err:
        report_refusal(name, markup, err)
    except Error as err:
        file_error(name, str(err))
    raise Failure


def inspect_result(data: bytes, name: str, fmt: str) -> _core.Result:
    try:
        return _core.inspect(data, fmt)
    except Error as err:
        file_error(name, str(err))
        raise Failure from None


def print_warnings(result: _core.Result) -> None:
    for warning in result.warnings:
        note(f"warning: {warning}")


# --- commands ----------------------------------------------------------------------------


def several_outputs(inputs: list[str], output: str, suffix: str) -> list[str]:
    """Where each of several inputs goes: -o names a folder, each package takes its
    input's name."""
    folder = pathlib.Path(output)
    if output == STDIO or not folder.is_dir():
        raise UsageError(f"several inputs need -o to name an existing folder, not {output}")
    if STDIO in inputs:
        raise UsageError("standard input can only be the one input")
    return [str(folder / f"{pathlib.PurePath(name).stem}.{suffix}") for name in inputs]


def cmd_create(args: argparse.Namespace) -> int:
    into_folder = args.output != STDIO and pathlib.Path(args.output).is_dir()
    if len(args.input) == 1 and not into_folder:
        fmt = package_format(args.output, args.format, "output")
        outputs = [args.output]
    else:
        fmt = args.format or "pptx"
        outputs = several_outputs(args.input, args.output, fmt)
    status = OK
    for name, output in zip(args.input, outputs):
        try:
            markup = read_text(name)
            result = create_result(markup, name, args, fmt)
        except Failure:
            status = FAILED
            continue
        print_warnings(result)
        write_bytes(output, result.package_bytes())
        if into_folder:
            note(f"{display_name(name)}: wrote {output}")
    return status


def cmd_inspect(args: argparse.Namespace) -> int:
    fmt = package_format(args.input, args.format, "input")
    result = inspect_result(read_bytes(args.input), args.input, fmt)
    note(f"snapshot: {result.snapshot}")
    print_warnings(result)
    write_bytes(args.output, result.tolvaml.encode("utf-8"))
    return OK


def cmd_replace(args: argparse.Namespace) -> int:
    fmt = package_format(args.input, args.format, "input")
    if args.input == STDIO and args.markup == STDIO:
        raise UsageError("the package and the markup cannot both come from standard input")
    data = read_bytes(args.input)
    markup = read_text(args.markup)
    assets = load_assets(args, markup, args.markup)
    if report_diagnostics(args.markup,
                          missing_pictures(args, markup, args.markup, assets, in_package=True)):
        raise Failure
    try:
        result = _core.replace(data, markup, args.snapshot, assets, fmt)
    except StaleSnapshotError as err:
        file_error(args.input, f"changed since snapshot {err.expected}; its snapshot is now "
                   f"{err.current}: inspect it again, merge your change and replace with the "
                   "new snapshot")
        raise Failure from None
    except MarkupError as err:
        report_refusal(args.markup, markup, err)
        raise Failure from None
    except Error as err:
        file_error(args.input, str(err))
        raise Failure from None
    note(f"snapshot: {result.snapshot}")
    print_warnings(result)
    write_bytes(args.output, result.package_bytes())
    return OK


def render_source(args: argparse.Namespace) -> tuple[str, str]:
    """What the input is: 'tolvaml', 'pptx' or 'vsdx', from --from or the suffix."""
    if args.source:
        return args.source, args.input
    suffix = suffix_of(args.input)
    if suffix in PACKAGE_FORMATS:
        return suffix, args.input
    return "tolvaml", args.input


def figure_format(args: argparse.Namespace) -> str:
    if args.to:
        return args.to
    if args.output != STDIO and pathlib.Path(args.output).is_dir():
        return "png"
    suffix = suffix_of(args.output)
    if suffix in FIGURE_FORMATS:
        return suffix
    raise UsageError(f"cannot tell the figure format of {args.output} from its suffix; "
                     "use --to png, --to svg or --to pdf")


def figure_paths(args: argparse.Namespace, kind: str, count: int) -> list[tuple[int, str]]:
    """(slide, path) of every figure to write: the one --slide names, else every slide.
    Several figures go to a folder, to a name holding {n}, or to the name given with the
    slide number before its suffix."""
    if kind == "pdf":
        return [(0, args.output)]
    slides = [args.slide] if args.slide is not None else list(range(1, count + 1))
    output = args.output
    if output != STDIO and pathlib.Path(output).is_dir():
        stem = "figure" if args.input == STDIO else pathlib.PurePath(args.input).stem
        name = f"{stem}.{kind}" if len(slides) == 1 else f"{stem}-{{n}}.{kind}"
        output = str(pathlib.Path(output) / name)
    if "{n}" in output:
        return [(n, output.replace("{n}", str(n))) for n in slides]
    if len(slides) == 1:
        return [(slides[0], output)]
    if output == STDIO:
        raise UsageError(f"{display_name(args.input)} has {count} slides and standard output "
                         "takes one: give --slide N, or -o with {n} or a folder")
    path = pathlib.PurePath(output)
    return [(n, str(path.with_name(f"{path.stem}-{n}{path.suffix}"))) for n in slides]


def cmd_render(args: argparse.Namespace) -> int:
    kind = figure_format(args)
    if kind == "pdf" and args.slide is not None:
        raise UsageError("--slide applies to png and svg; a PDF holds every slide")
    if kind != "png" and args.dpi is not None:
        raise UsageError("--dpi applies to png only")
    source, name = render_source(args)
    if source == "tolvaml":
        result = create_result(read_text(name), name, args, "pptx")
    else:
        result = inspect_result(read_bytes(name), name, source)
    print_warnings(result)
    figures = figure_paths(args, kind, result.slide_count)
    drawn = []
    for slide, path in figures:
        try:
            if kind == "png":
                dpi = 144 if args.dpi is None else args.dpi
                out = result.render_png(slide, dpi, overlay=args.overlay)
            elif kind == "svg":
                out = result.render_svg(slide, overlay=args.overlay).encode("utf-8")
            else:
                out = result.render_pdf(overlay=args.overlay)
        except Error as err:
            # Asking for what cannot be drawn is a usage mistake, as before the engine ran.
            file_error(name, str(err))
            return USAGE
        except (ValueError, OverflowError) as err:
            raise UsageError(str(err)) from None
        drawn.append((slide, path, out))
    for slide, path, out in drawn:
        write_bytes(path, out)
        if len(drawn) > 1:
            note(f"{display_name(name)}: wrote slide {slide} of {result.slide_count} to {path}")
    return OK


def cmd_lint(args: argparse.Namespace) -> int:
    if args.input.count(STDIO) > 1:
        raise UsageError("standard input can only be given once")
    blocking = 0
    for name in args.input:
        markup = read_text(name)
        problems = _core.lint(markup)
        problems += missing_pictures(args, markup, name, load_assets(args, markup, name))
        # The findings are what lint is asked for, so they go to standard output.
        blocking += report_diagnostics(name, problems, stream=sys.stdout)
    return FAILED if blocking else OK


# --- argument parsing --------------------------------------------------------------------


def add_asset_options(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--asset", action="append", metavar="NAME=PATH",
                        help="the picture the markup names NAME, read from PATH (repeatable)")
    parser.add_argument("--assets", metavar="DIR",
                        help="folder the markup's picture paths are relative to (default: the "
                        "markup file's folder)")


def build_parser() -> argparse.ArgumentParser:
    try:
        version = metadata.version("tolva")
    except metadata.PackageNotFoundError:
        version = "unknown"
    parser = argparse.ArgumentParser(
        prog="tolva",
        description="Patent-style drawings from TolvaML: editable PowerPoint and Visio "
        "packages, clean figures (PNG, SVG, PDF) and lint. Use - for standard input or output.",
        epilog="Exit status: 0 success (warnings allowed), 1 the drawing or package was "
        "refused, or lint found a problem that blocks, 2 bad usage or unreadable input.")
    parser.add_argument("--version", action="version", version=f"tolva {version}")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", required=True)

    p = commands.add_parser("create", help="write a PPTX or VSDX package from TolvaML",
                            description="Write a PowerPoint (.pptx) or Visio (.vsdx) package "
                            "from a TolvaML file. Lint warnings go to standard error.")
    p.add_argument("input", metavar="IN.tolvaml", nargs="+",
                   help="one markup file, or several with -o naming a folder")
    p.add_argument("-o", "--output", required=True, metavar="OUT.pptx|OUT.vsdx|DIR")
    p.add_argument("--format", choices=PACKAGE_FORMATS,
                   help="package format (default: from the output suffix; pptx for -)")
    add_asset_options(p)
    p.set_defaults(run=cmd_create)

    p = commands.add_parser("inspect", help="read a package back into TolvaML",
                            description="Print the TolvaML of a package; the snapshot and the "
                            "warnings go to standard error.")
    p.add_argument("input", metavar="IN.pptx|IN.vsdx")
    p.add_argument("-o", "--output", default=STDIO, metavar="OUT.tolvaml",
                   help="where the markup goes (default: standard output)")
    p.add_argument("--format", choices=PACKAGE_FORMATS,
                   help="package format (default: from the input suffix; pptx for -)")
    p.set_defaults(run=cmd_inspect)

    p = commands.add_parser("replace", help="rewrite a package with new TolvaML",
                            description="Write new TolvaML into a package, refused when the "
                            "package changed since the snapshot (take it from tolva inspect).")
    p.add_argument("input", metavar="IN")
    p.add_argument("output", metavar="OUT")
    p.add_argument("--markup", required=True, metavar="NEW.tolvaml")
    p.add_argument("--snapshot", required=True, metavar="S")
    p.add_argument("--format", choices=PACKAGE_FORMATS,
                   help="package format (default: from the input suffix; pptx for -)")
    add_asset_options(p)
    p.set_defaults(run=cmd_replace)

    p = commands.add_parser("render", help="draw slides as PNG, SVG or PDF",
                            description="Draw a TolvaML file or a package: each slide as PNG or "
                            "SVG, or every slide as a page of a vector PDF at its paper size. "
                            "The figure is clean unless --overlay adds the review grid, margin "
                            "and element ids.")
    p.add_argument("input", metavar="IN")
    p.add_argument("-o", "--output", required=True, metavar="OUT.png|OUT.svg|OUT.pdf|DIR",
                   help="where the figures go; with several slides, a name holding {n} "
                   "(fig-{n}.png), a folder, or a name the slide number is added to")
    p.add_argument("--slide", type=int, metavar="N",
                   help="draw only this one-based slide (default: every slide)")
    p.add_argument("--dpi", type=int, metavar="D", help="PNG resolution, 1 to 600 (default 144)")
    p.add_argument("--overlay", action="store_true", help="draw the review overlay")
    p.add_argument("--to", choices=FIGURE_FORMATS,
                   help="figure format (default: from the output suffix)")
    p.add_argument("--from", dest="source", choices=("tolvaml",) + PACKAGE_FORMATS,
                   help="what IN is (default: pptx or vsdx by suffix, otherwise TolvaML)")
    add_asset_options(p)
    p.set_defaults(run=cmd_render)

    p = commands.add_parser("lint", help="check TolvaML and list every problem",
                            description="Print every diagnostic and lint finding as "
                            "FILE:LINE:COLUMN: code: message on standard output. Exit status 0 "
                            "when nothing blocks (warnings may be printed), 1 when something "
                            "blocks.")
    p.add_argument("input", metavar="IN.tolvaml", nargs="+")
    add_asset_options(p)
    p.set_defaults(run=cmd_lint)
    return parser


def main(argv: list[str] | None = None) -> int:
    parser = build_parser()
    args = parser.parse_args(argv)
    try:
        return args.run(args)
    except UsageError as err:
        note(f"tolva: {err}")
        return USAGE
    except Failure:
        return FAILED
    except BrokenPipeError:
        # The reader went away (| head): stop quietly, without a second error at exit.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return FAILED


if __name__ == "__main__":
    sys.exit(main())
