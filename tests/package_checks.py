"""What a replace must leave alone in a PowerPoint package, checked member by member."""
from __future__ import annotations

import io
import posixpath
import re
import zipfile

from lxml import etree

P = "http://schemas.openxmlformats.org/presentationml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
SLIDE = re.compile(r"^ppt/slides/slide(\d+)\.xml$")
# Parts a replace rewrites as a whole; everything in them that is not ours is checked
# element by element below.
REWRITTEN = {"[Content_Types].xml", "ppt/presentation.xml", "ppt/_rels/presentation.xml.rels",
             "_rels/.rels", "customXml/tolva-intent.xml"}


def members(package: bytes) -> dict[str, bytes]:
    with zipfile.ZipFile(io.BytesIO(package)) as z:
        return {name: z.read(name) for name in z.namelist()}


def managed(child) -> bool:
    if etree.QName(child).localname not in ("sp", "pic", "cxnSp"):
        return False
    nv = next(child.iter("{%s}cNvPr" % P, "{*}cNvPr"), None)
    name = nv.get("name", "") if nv is not None else ""
    rest = name[len("tolva:"):].split()
    return name.startswith("tolva:") and bool(rest) and not "_".join(rest).startswith("ppt-")


def foreign_shapes(slide: bytes) -> list[bytes]:
    tree = etree.fromstring(slide)
    sp_tree = next(tree.iter("{%s}spTree" % P))
    return [etree.tostring(c) for c in sp_tree if not isinstance(c, etree._Comment)
            and not managed(c)]


def relationships(part: bytes) -> dict[str, tuple[str, str]]:
    tree = etree.fromstring(part)
    return {r.get("Id"): (r.get("Type"), r.get("Target")) for r in tree
            if etree.QName(r).localname == "Relationship"}


def rels_member(part: str) -> str:
    folder, name = posixpath.split(part)
    return posixpath.join(folder, "_rels", name + ".rels")


def target_member(rels_name: str, target: str) -> str:
    if target.startswith("/"):
        return target[1:]
    folder = posixpath.dirname(posixpath.dirname(rels_name))
    return posixpath.normpath(posixpath.join(folder, target))


def refs(slide: bytes, of_managed: bool) -> set[str]:
    """Relationship ids that the slide's managed or unmanaged content refers to."""
    out = set()
    tree = etree.fromstring(slide)
    sp_tree = next(tree.iter("{%s}spTree" % P))
    inside = {c for c in sp_tree if not isinstance(c, etree._Comment) and managed(c)}
    for e in tree.iter():
        owner = e
        while owner is not None and owner.getparent() is not sp_tree and owner is not tree:
            owner = owner.getparent()
        if (owner in inside) == of_managed:
            out.update(v for k, v in e.attrib.items() if k.startswith("{%s}" % R))
    return out


def foreign_refs(slide: bytes) -> set[str]:
    return refs(slide, False)


def released(slide: bytes, rid: str) -> bool:
    """Whether a replace may drop this relationship of a slide it edits."""
    return (rid.startswith(("rIdTolvaImg", "rIdTolvaSvg")) or rid in refs(slide, True)) and (
        rid not in foreign_refs(slide))


def assert_kept(before: bytes, after: bytes, removed_slides: set[str] = frozenset()) -> None:
    """Every member, relationship and unmanaged shape of `before` is in `after`; members
    nothing of ours was in are byte for byte the same. `removed_slides` may go."""
    old, new = members(before), members(after)
    managed_slides = set()
    for name, data in old.items():
        if SLIDE.match(name) and len(foreign_shapes(data)) != len(
                etree.fromstring(data).find(".//{%s}spTree" % P)):
            managed_slides.add(name)
    gone = set(removed_slides) | {rels_member(s) for s in removed_slides}
    # Managed media relationships of edited slides that nothing foreign uses go.
    dropped = set()
    for slide in managed_slides:
        rels = rels_member(slide)
        if rels not in old:
            continue
        for rid, (_, target) in relationships(old[rels]).items():
            if released(old[slide], rid):
                dropped.add(target_member(rels, target))
    still_used = set()
    for name, data in new.items():
        if name.endswith(".rels"):
            for _, (_, target) in relationships(data).items():
                still_used.add(target_member(name, target))
    for name, data in old.items():
        if name in gone or (name in dropped and name not in still_used
                            and name.startswith("ppt/media/tolva-")):
            continue
        assert name in new, f"member {name} was lost"
        if name in managed_slides:
            assert foreign_shapes(new[name]) == foreign_shapes(data), (
                f"unmanaged shapes of {name} changed")
        elif name.endswith(".rels") and rels_member_of_slide(name) in managed_slides:
            slide = rels_member_of_slide(name)
            now = relationships(new[name])
            for rid, rel in relationships(data).items():
                if released(old[slide], rid):
                    continue
                assert now.get(rid) == rel, f"relationship {rid} of {name} changed"
        elif name.endswith(".rels") and name in REWRITTEN | {"ppt/_rels/presentation.xml.rels"}:
            now = relationships(new[name])
            for rid, rel in relationships(data).items():
                if target_member(name, rel[1]) in gone or rel[1] == "customXml/tolva-intent.xml":
                    continue
                assert now.get(rid) == rel, f"relationship {rid} of {name} changed"
        elif name not in REWRITTEN:
            assert new[name] == data, f"member {name} changed"
    # Nothing points at a member that is not there.
    for name, data in new.items():
        if not name.endswith(".rels"):
            continue
        for rid, (_, target) in relationships(data).items():
            tree = etree.fromstring(data)
            mode = next(r.get("TargetMode") for r in tree if r.get("Id") == rid)
            if mode != "External":
                assert target_member(name, target) in new, f"{name} {rid} points at nothing"


def rels_member_of_slide(rels: str) -> str:
    m = re.match(r"^ppt/slides/_rels/(slide\d+\.xml)\.rels$", rels)
    return "ppt/slides/" + m.group(1) if m else ""
