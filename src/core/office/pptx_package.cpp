/*
 * Builds a PowerPoint package as a ZIP archive from a list of canvases, and edits existing
 * packages in place. write_pptx renders each canvas to slide shapes, writes its media under
 * ppt/media, and adds fixed template parts for theme, master, layout and properties. It then adds
 * per-slide parts and relationships, the presentation part with its relationships, and finally the
 * content types that declare every part. add_presentation_properties and place_intent_member read
 * an existing archive, patch its relationship and content-type XML as text with the helpers here,
 * and write all entries back. Relationship ids written by these helpers must agree across parts:
 * rIdSlide{n}, rIdMaster, rIdPresProps and rIdViewProps appear both in the presentation and in its
 * relationships.
 */
#include "office/pptx_package.hpp"

#include <algorithm>
#include <cstdint>
#include <fmt/format.h>
#include <iterator>
#include <set>
#include <utility>

#include "base/text.hpp"
#include "base/xml_escape.hpp"
#include "office/pptx_shapes.hpp"
#include "xml/tree.hpp"
#include "zip/zip.hpp"

namespace tolva::office {

namespace {


// Package-level relationships; they point the package to ppt/presentation.xml, the part that every
// other part hangs from.
constexpr std::string_view kPackageRels = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="ppt/presentation.xml"/>
</Relationships>
)";

// The single slide master; its r:id rId1 and the theme's rId2 are resolved through
// kSlideMasterRels, so the ids in both constants must stay in step.
constexpr std::string_view kSlideMaster = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<p:sldMaster xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main">
<p:cSld>
<p:bg><p:bgRef idx="1001"><a:schemeClr val="bg1"/></p:bgRef></p:bg>
<p:spTree>
<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>
<p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/><a:chOff x="0" y="0"/><a:chExt cx="0" cy="0"/></a:xfrm></p:grpSpPr>
</p:spTree>
</p:cSld>
<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/>
<p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst>
<p:txStyles>
<p:titleStyle><a:lvl1pPr><a:defRPr sz="1200"/></a:lvl1pPr></p:titleStyle>
<p:bodyStyle><a:lvl1pPr><a:defRPr sz="1200"/></a:lvl1pPr></p:bodyStyle>
<p:otherStyle><a:lvl1pPr><a:defRPr sz="1200"/></a:lvl1pPr></p:otherStyle>
</p:txStyles>
</p:sldMaster>
)";

// Relates the master to the one layout and the one theme; the targets are relative to
// ppt/slideMasters.
constexpr std::string_view kSlideMasterRels = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout" Target="../slideLayouts/slideLayout1.xml"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme" Target="../theme/theme1.xml"/>
</Relationships>
)";

// The one blank layout that every slide relates to under rIdLayout; it inherits the master's
// colour mapping.
constexpr std::string_view kSlideLayout = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<p:sldLayout xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" type="blank" preserve="1">
<p:cSld name="Blank">
<p:spTree>
<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>
<p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/><a:chOff x="0" y="0"/><a:chExt cx="0" cy="0"/></a:xfrm></p:grpSpPr>
</p:spTree>
</p:cSld>
<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>
</p:sldLayout>
)";

// Points the layout back to its master, relative to ppt/slideLayouts.
constexpr std::string_view kSlideLayoutRels = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideMaster" Target="../slideMasters/slideMaster1.xml"/>
</Relationships>
)";

// Theme part written verbatim to ppt/theme/theme1.xml and related from the presentation as
// rIdTheme.
constexpr std::string_view kTheme = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Office Theme">
<a:themeElements>
<a:clrScheme name="Office">
<a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1>
<a:lt1><a:sysClr val="window" lastClr="FFFFFF"/></a:lt1>
<a:dk2><a:srgbClr val="44546A"/></a:dk2>
<a:lt2><a:srgbClr val="E7E6E6"/></a:lt2>
<a:accent1><a:srgbClr val="4472C4"/></a:accent1>
<a:accent2><a:srgbClr val="ED7D31"/></a:accent2>
<a:accent3><a:srgbClr val="A5A5A5"/></a:accent3>
<a:accent4><a:srgbClr val="FFC000"/></a:accent4>
<a:accent5><a:srgbClr val="5B9BD5"/></a:accent5>
<a:accent6><a:srgbClr val="70AD47"/></a:accent6>
<a:hlink><a:srgbClr val="0563C1"/></a:hlink>
<a:folHlink><a:srgbClr val="954F72"/></a:folHlink>
</a:clrScheme>
<a:fontScheme name="Office">
<a:majorFont>
<a:latin typeface="Calibri Light"/>
<a:ea typeface=""/>
<a:cs typeface=""/>
</a:majorFont>
<a:minorFont>
<a:latin typeface="Calibri"/>
<a:ea typeface=""/>
<a:cs typeface=""/>
</a:minorFont>
</a:fontScheme>
<a:fmtScheme name="Office">
<a:fillStyleLst>
<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>
<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>
<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>
</a:fillStyleLst>
<a:lnStyleLst>
<a:ln w="6350" cap="flat" cmpd="sng" algn="ctr"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:prstDash val="solid"/></a:ln>
<a:ln w="12700" cap="flat" cmpd="sng" algn="ctr"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:prstDash val="solid"/></a:ln>
<a:ln w="19050" cap="flat" cmpd="sng" algn="ctr"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:prstDash val="solid"/></a:ln>
</a:lnStyleLst>
<a:effectStyleLst>
<a:effectStyle><a:effectLst/></a:effectStyle>
<a:effectStyle><a:effectLst/></a:effectStyle>
<a:effectStyle><a:effectLst/></a:effectStyle>
</a:effectStyleLst>
<a:bgFillStyleLst>
<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>
<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>
<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>
</a:bgFillStyleLst>
</a:fmtScheme>
</a:themeElements>
</a:theme>
)";

// PowerPoint repairs a presentation that lacks these two parts; both are written as it
// writes them for a new presentation, stripped to what its schema requires.
constexpr std::string_view kPresProps = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<p:presentationPr xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"/>
)";

// Default view properties, written by write_pptx and also supplied by add_presentation_properties
// when a package lacks them.
constexpr std::string_view kViewProps = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<p:viewPr xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main">
<p:normalViewPr><p:restoredLeft sz="15620"/><p:restoredTop sz="94660"/></p:normalViewPr>
<p:gridSpacing cx="76200" cy="76200"/>
</p:viewPr>
)";

// Opens the slide root and its shape tree, including the group properties the tree needs;
// slide_part puts the shapes right after this and then kSlideTail.
constexpr std::string_view kSlideHead =
    "<p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld><p:spTree>"
    "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
    "<p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" "
    "y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr>";
// Closes exactly the elements kSlideHead opened, in reverse order.
constexpr std::string_view kSlideTail =
    "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";

// Common prefix of every relationship type used here; callers append the short type name, so
// "slide" becomes the full slide relationship type.
constexpr std::string_view kRelationshipTypes =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Opens the content types root and declares defaults for .rels and .xml; per-extension media
// defaults follow in content_types_part.
constexpr std::string_view kContentTypesOpen =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
    "Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
// Overrides for the six fixed parts that write_pptx always adds; slide overrides are appended per
// slide after these.
constexpr std::string_view kFixedOverrides =
    "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/><Override "
    "PartName=\"/ppt/theme/theme1.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.theme+xml\"/><Override "
    "PartName=\"/ppt/slideMasters/slideMaster1.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.presentationml.slideMaster+xml\"/><Override "
    "PartName=\"/ppt/slideLayouts/slideLayout1.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.presentationml.slideLayout+xml\"/><Override "
    "PartName=\"/ppt/presProps.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.presentationml.presProps+xml\"/><Override "
    "PartName=\"/ppt/viewProps.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.presentationml.viewProps+xml\"/>";

// Part name in the form content types use, with a leading slash; remove_root_children compares it
// exactly against PartName, and kIntentOverride must carry the same text.
constexpr std::string_view kIntentPartName = "/customXml/tolva-intent.xml";
constexpr std::string_view kIntentOverride =
    "<Override PartName=\"/customXml/tolva-intent.xml\" ContentType=\"application/xml\"/>";

// Slide width (cx) and height (cy) as written into the presentation's sldSz element.
struct SlideSize {
  std::int64_t cx;
  std::int64_t cy;
};

// Each landscape value is its portrait counterpart with cx and cy swapped.
SlideSize slide_size(canvas::Paper paper) {
  switch (paper) {
    case canvas::Paper::LetterPortrait: return {7772400, 10058400};
    case canvas::Paper::LetterLandscape: return {10058400, 7772400};
    case canvas::Paper::A4Portrait: return {7560000, 10692000};
    case canvas::Paper::A4Landscape: return {10692000, 7560000};
  }
  // Reached only when paper holds a value outside the four cases; it falls back to the letter
  // portrait size.
  return {7772400, 10058400};
}

// Appends formatted text to out; the format string is checked against the argument types at
// compile time.
template <typename... T>
void put(std::string& out, fmt::format_string<T...> f, T&&... args) {
  fmt::format_to(std::back_inserter(out), f, std::forward<T>(args)...);
}

// One image relationship of a slide: id is its relationship id and file its member name under
// ppt/media.
struct MediaRelationship {
  std::string id;
  std::string file;
};

// A complete slide part: declaration, the fixed head, the caller's shape XML unchanged, and the
// tail; the reserve makes a single allocation.
std::string slide_part(std::string_view shapes) {
  std::string out;
  out.reserve(kXmlDeclaration.size() + kSlideHead.size() + shapes.size() + kSlideTail.size());
  out += kXmlDeclaration;
  out += kSlideHead;
  out += shapes;
  out += kSlideTail;
  return out;
}

// Relationships of one slide: the layout first, then each media entry in order; targets are
// relative to ppt/slides, so they climb to ../media.
std::string slide_rels_part(const std::vector<MediaRelationship>& media) {
  std::string out(kXmlDeclaration);
  out += kRelationshipsOpen;
  put(out, "<Relationship Id=\"rIdLayout\" Type=\"{}slideLayout\" "
           "Target=\"../slideLayouts/slideLayout1.xml\"/>",
      kRelationshipTypes);
  for (const auto& m : media) {
    put(out, "<Relationship Id=\"{}\" Type=\"{}image\" Target=\"../media/", m.id,
        kRelationshipTypes);
    // The file name contains the media extension taken from slide content, so it is escaped before
    // it goes into the attribute.
    base::append_xml_escaped(out, m.file);
    out += "\"/>";
  }
  out += "</Relationships>";
  return out;
}

// Presentation part listing one sldId per slide in order; its r:id values must match those
// presentation_rels_part writes for the same count.
std::string presentation_part(std::size_t slides, SlideSize size) {
  std::string out(kXmlDeclaration);
  out +=
      "<p:presentation xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
      "saveSubsetFonts=\"1\"><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" "
      "r:id=\"rIdMaster\"/></p:sldMasterIdLst><p:sldIdLst>";
  // Slide ids start at 256 for slide 1, the least value the PresentationML schema allows, so 3
  // slides get 256, 257 and 258.
  for (std::size_t n = 1; n <= slides; ++n) {
    put(out, "<p:sldId id=\"{}\" r:id=\"rIdSlide{}\"/>", 255 + n, n);
  }
  put(out,
      "</p:sldIdLst><p:sldSz cx=\"{}\" cy=\"{}\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/>"
      "<p:defaultTextStyle/></p:presentation>",
      size.cx, size.cy);
  return out;
}

// Relationships of the presentation: master, one per slide as rIdSlide{n} to slides/slide{n}.xml,
// then theme and both properties parts.
std::string presentation_rels_part(std::size_t slides) {
  std::string out(kXmlDeclaration);
  out += kRelationshipsOpen;
  put(out, "<Relationship Id=\"rIdMaster\" Type=\"{}slideMaster\" "
           "Target=\"slideMasters/slideMaster1.xml\"/>",
      kRelationshipTypes);
  for (std::size_t n = 1; n <= slides; ++n) {
    put(out, "<Relationship Id=\"rIdSlide{}\" Type=\"{}slide\" Target=\"slides/slide{}.xml\"/>",
        n, kRelationshipTypes, n);
  }
  // The ids rIdPresProps and rIdViewProps match kPropertiesParts, so add_presentation_properties
  // finds both types already present in output from write_pptx and leaves it unchanged.
  put(out,
      "<Relationship Id=\"rIdTheme\" Type=\"{0}theme\" Target=\"theme/theme1.xml\"/>"
      "<Relationship Id=\"rIdPresProps\" Type=\"{0}presProps\" Target=\"presProps.xml\"/>"
      "<Relationship Id=\"rIdViewProps\" Type=\"{0}viewProps\" Target=\"viewProps.xml\"/>",
      kRelationshipTypes);
  out += "</Relationships>";
  return out;
}

// Content types: one Default per media extension, the fixed overrides, then one Override per slide
// numbered 1 to slides.
std::string content_types_part(const std::set<std::string>& extensions, std::size_t slides) {
  std::string out(kXmlDeclaration);
  out += kContentTypesOpen;
  // std::set orders by bytes, which the defaults need.
  for (const auto& ext : extensions) {
    out += "<Default Extension=\"";
    base::append_xml_escaped(out, ext);
    // Extensions without a known type are declared as application/octet-stream by
    // content_type_for_extension.
    put(out, "\" ContentType=\"{}\"/>", content_type_for_extension(ext));
  }
  out += kFixedOverrides;
  for (std::size_t n = 1; n <= slides; ++n) {
    put(out,
        "<Override PartName=\"/ppt/slides/slide{}.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.presentationml.slide+xml\"/>",
        n);
  }
  out += "</Types>";
  return out;
}

// ---- intent placement ----

constexpr std::string_view kMissingRoot = "missing XML closing tag";

// Rebuilds the root's tag name as written, with any prefix, so a generated end tag matches the
// start tag.
std::string qualified_name(const xml::Element& e) {
  return e.prefix.empty() ? std::string(e.local) : fmt::format("{}:{}", e.prefix, e.local);
}

// The part with `child` inserted just before the root element's end tag; a self-closing
// root is opened first.
std::expected<std::string, std::string> append_to_root(std::string_view part,
                                                       std::string_view child) {
  // Shared trees: a package's content types and relationships recur from call to call.
  const auto parsed = xml::parse_shared(part);
  // A part that fails to parse or has no element is reported as kMissingRoot; nothing is appended.
  if (!parsed || (*parsed)->elements.empty()) return std::unexpected(std::string(kMissingRoot));
  const xml::Element& root = (*parsed)->root();
  // root.begin and root.end are byte offsets into part spanning the whole root element, start tag
  // to end tag.
  const std::string_view element = part.substr(root.begin, root.end - root.begin);
  std::string out;
  out.reserve(part.size() + child.size() + root.local.size() + 4);
  // Example: "<Types/>" with child "<X/>" keeps "<Types", then writes ">", the child and
  // "</Types>", giving "<Types><X/></Types>".
  if (element.ends_with("/>")) {
    out.append(part.substr(0, root.end - 2));
    out += '>';
    out += child;
    out += "</" + qualified_name(root) + ">";
  } else {
    // The last "</" inside the root element is the start of its own end tag, so in "<a><b/></a>"
    // the child goes before "</a>".
    const auto close = element.rfind("</");
    if (close == std::string_view::npos) return std::unexpected(std::string(kMissingRoot));
    out.append(part.substr(0, root.begin + close));
    out += child;
    out.append(part.substr(root.begin + close, root.end - root.begin - close));
  }
  // Anything after the root, such as trailing whitespace, is copied unchanged.
  out.append(part.substr(root.end));
  return out;
}

// The part without the root's children named `local` whose attribute `attribute` equals
// `value`. A part that does not parse is left as it is: nothing of ours can be in it.
std::string remove_root_children(std::string_view part, std::string_view local,
                                 std::string_view attribute, std::string_view value) {
  // Only direct children of the root are considered; a matching element deeper in the tree stays.
  const auto parsed = xml::parse_shared(part);
  if (!parsed || (*parsed)->elements.empty()) return std::string(part);
  const xml::Tree& tree = **parsed;
  std::string out;
  std::size_t copied = 0;
  for (const xml::Element* child : tree.child_elements(tree.root())) {
    const auto* a = xml::Tree::attribute(*child, attribute);
    // A child is removed only when its local name matches and the attribute exists with exactly
    // value; prefix is ignored.
    if (child->local != local || !a || a->value != value) continue;
    // Copies the text between the previous removed child and this one, then skips this child's
    // whole span, so the text around removed elements is kept.
    out.append(part.substr(copied, child->begin - copied));
    copied = child->end;
  }
  out.append(part.substr(copied));
  return out;
}

// Adds one relationship of the intent type to a relationships part, unless the type's text already
// appears anywhere in it, in which case the part is returned unchanged.
std::expected<std::string, std::string> with_intent_relationship(std::string_view part) {
  if (part.find(kIntentRelationshipType) != std::string_view::npos) return std::string(part);
  const auto tree = xml::parse_shared(part);
  // Unlike remove_root_children, a part that fails to parse is an error here, because the
  // relationship could not be added.
  if (!tree) return std::unexpected(std::string(kMissingRoot));
  std::set<std::string> ids;
  // Ids are gathered from every element in the tree, not only from the root's children, so no id
  // in the part is reused.
  for (const auto& e : (*tree)->elements) {
    if (const auto* id = xml::Tree::attribute(e, "Id")) ids.insert(id->value);
  }
  // Takes the first free number: with tolvaIntent1 already taken the new id is tolvaIntent2.
  std::uint64_t m = 1;
  while (ids.contains(fmt::format("tolvaIntent{}", m))) ++m;
  return append_to_root(part, fmt::format("<Relationship Id=\"tolvaIntent{}\" Type=\"{}\" "
                                          "Target=\"{}\"/>",
                                          m, kIntentRelationshipType, kIntentMember));
}

// One properties part that add_presentation_properties can supply when a package lacks it.
struct PropertiesPart {
  std::string_view type;  // relationship type after the officeDocument prefix
  // Archive member name, without a leading slash.
  std::string_view member;
  // Preferred relationship id; a numeric suffix is added when it is taken.
  std::string_view id;
  std::string_view content_type;
  // Content written when the archive has no member of that name.
  std::string_view text;
};

constexpr PropertiesPart kPropertiesParts[] = {
    {"presProps", "ppt/presProps.xml", "rIdPresProps",
     "application/vnd.openxmlformats-officedocument.presentationml.presProps+xml", kPresProps},
    {"viewProps", "ppt/viewProps.xml", "rIdViewProps",
     "application/vnd.openxmlformats-officedocument.presentationml.viewProps+xml", kViewProps},
};

}  // namespace

// Adds the presProps and viewProps parts, their relationships and content-type overrides to a
// package that lacks them; a package needing nothing is returned byte for byte unchanged.
std::expected<std::string, std::string> add_presentation_properties(std::string_view package) {
  auto entries = zip::read_zip_entries(package);
  if (!entries) return std::unexpected(std::move(entries.error()));
  constexpr std::string_view kRels = "ppt/_rels/presentation.xml.rels";
  constexpr std::string_view kTypes = "[Content_Types].xml";
  zip::ZipEntry* rels = nullptr;
  zip::ZipEntry* types = nullptr;
  std::set<std::string, std::less<>> names;
  for (zip::ZipEntry& e : *entries) {
    // Only the first entry of each name is edited; later duplicates are written back as they were.
    if (e.name == kRels && !rels) rels = &e;
    if (e.name == kTypes && !types) types = &e;
    names.insert(e.name);
  }
  // Without the presentation's relationships there is nothing to relate the parts from.
  if (!rels || !types) return std::string(package);
  const auto parsed = xml::parse_shared(rels->data);
  if (!parsed || (*parsed)->elements.empty()) return std::unexpected(std::string(kMissingRoot));
  // rels and types point into *entries, which is not resized afterwards, so the pointers stay
  // valid while their data is replaced below.
  const xml::Tree* tree = parsed->get();
  std::set<std::string> ids;
  std::set<std::string> types_present;
  for (const xml::Element* r : tree->child_elements(tree->root())) {
    if (const auto* id = xml::Tree::attribute(*r, "Id")) ids.insert(id->value);
    if (const auto* type = xml::Tree::attribute(*r, "Type")) types_present.insert(type->value);
  }

  std::vector<zip::ZipEntry> added;
  bool changed = false;
  for (const PropertiesPart& part : kPropertiesParts) {
    const std::string type = fmt::format("{}{}", kRelationshipTypes, part.type);
    // A part counts as present when any root child of the relationships carries its full type,
    // whatever its id or target.
    if (types_present.contains(type)) continue;
    changed = true;
    std::string id(part.id);
    // With rIdPresProps taken the id becomes rIdPresProps2, then rIdPresProps3 and so on; the
    // chosen id is recorded so the second part cannot reuse it.
    for (std::uint64_t k = 2; ids.contains(id); ++k) id = fmt::format("{}{}", part.id, k);
    ids.insert(id);
    // substr(4) drops "ppt/", because targets in ppt/_rels/presentation.xml.rels are relative to
    // ppt, so "ppt/presProps.xml" becomes "presProps.xml".
    auto related = append_to_root(
        rels->data, fmt::format("<Relationship Id=\"{}\" Type=\"{}\" Target=\"{}\"/>", id,
                                type, part.member.substr(4)));
    if (!related) return related;
    rels->data = std::move(*related);
    // A textual search for the part name: an override already declared is not repeated.
    if (types->data.find(fmt::format("PartName=\"/{}\"", part.member)) == std::string::npos) {
      auto declared = append_to_root(
          types->data, fmt::format("<Override PartName=\"/{}\" ContentType=\"{}\"/>",
                                   part.member, part.content_type));
      if (!declared) return declared;
      types->data = std::move(*declared);
    }
    // A member of that name that nothing relates is taken as it is.
    if (!names.contains(part.member)) {
      added.push_back({std::string(part.member), std::string(part.text)});
    }
  }
  // Returning the input avoids rewriting the archive when both relationship types were already
  // present.
  if (!changed) return std::string(package);
  zip::ZipWriter writer;
  // Existing entries keep their order, with the edited relationships and content types in place;
  // new members follow at the end.
  for (const zip::ZipEntry& e : *entries) writer.add(e.name, e.data);
  for (const zip::ZipEntry& e : added) writer.add(e.name, e.data);
  return std::move(writer).finish();
}

std::string pptx_slide_part(std::string_view shapes) { return slide_part(shapes); }

std::string_view content_type_for_extension(std::string_view extension) {
  if (extension == "png") return "image/png";
  if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
  if (extension == "gif") return "image/gif";
  if (extension == "svg") return "image/svg+xml";
  return "application/octet-stream";
}

// Maps a slide relationship target to an archive member path; targets starting with "ppt/" are
// returned as they are, and a leading slash is dropped.
std::string resolve_slide_target(std::string_view target) {
  std::string t(target);
  std::replace(t.begin(), t.end(), '\\', '/');
  if (base::starts_with(t, "ppt/")) return t;
  if (base::starts_with(t, "/")) return t.substr(1);
  // Other targets are relative to the slide folder, so resolution starts from ppt/slides.
  std::vector<std::string> segments = {"ppt", "slides"};
  std::size_t pos = 0;
  // Using pos <= size lets the segment after the last slash be read; empty segments from doubled
  // or trailing slashes and "." are skipped.
  while (pos <= t.size()) {
    const auto slash = std::min(t.find('/', pos), t.size());
    const std::string segment = t.substr(pos, slash - pos);
    pos = slash + 1;
    if (segment.empty() || segment == ".") continue;
    // ".." drops the last folder and stops at the top: "../media/a.png" gives ppt/media/a.png,
    // while "../../../x" gives x.
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  std::string out;
  for (const auto& s : segments) {
    if (!out.empty()) out += '/';
    out += s;
  }
  return out;
}

// Fails on an empty list or on mixed paper, since one sldSz covers the whole presentation;
// otherwise every canvas becomes one slide in order.
std::expected<std::string, std::string> write_pptx(const std::vector<canvas::Canvas>& canvases,
                                                   const canvas::Assets& assets) {
  if (canvases.empty()) return std::unexpected("PPTX export requires at least one slide");
  const canvas::Paper paper = canvases.front().paper;
  for (const auto& c : canvases) {
    if (c.paper != paper) {
      return std::unexpected("all slides in a PPTX must use the same size and orientation");
    }
  }
  std::vector<canvas::SlideContent> slides;
  slides.reserve(canvases.size());
  for (const auto& c : canvases) {
    auto content = canvas::write_slide_shapes(c, 10, assets);
    // The first canvas that fails to render ends the export with its error.
    if (!content) return std::unexpected(std::move(content.error()));
    slides.push_back(std::move(*content));
  }

  zip::ZipWriter zip;
  std::set<std::string> extensions;
  std::vector<std::vector<MediaRelationship>> relationships(slides.size());
  for (std::size_t i = 0; i < slides.size(); ++i) {
    const std::size_t n = i + 1;
    // Slide 1 keeps the short names.
    const std::string prefix = n == 1 ? "tolva-" : fmt::format("tolva-s{}-", n);
    const auto& media = slides[i].media;
    for (std::size_t j = 0; j < media.size(); ++j) {
      const std::size_t k = j + 1;
      const std::string image = fmt::format("{}img-{}.{}", prefix, k, media[j].extension);
      zip.add("ppt/media/" + image, media[j].data);
      extensions.insert(media[j].extension);
      // Relationship ids only have to be unique within one slide's relationships, so each slide
      // numbers them from 1 again.
      relationships[i].push_back({fmt::format("rIdTolvaImg{}", k), image});
      // An image with SVG data also gets an SVG member and a second relationship with the same
      // number k.
      if (media[j].svg) {
        const std::string svg = fmt::format("{}svg-{}.svg", prefix, k);
        zip.add("ppt/media/" + svg, *media[j].svg);
        extensions.insert("svg");
        relationships[i].push_back({fmt::format("rIdTolvaSvg{}", k), svg});
      }
    }
  }
  // The fixed template parts are added after the media; their names must match kFixedOverrides and
  // the relationship targets above.
  zip.add("ppt/theme/theme1.xml", kTheme);
  zip.add("ppt/slideMasters/slideMaster1.xml", kSlideMaster);
  zip.add("ppt/slideMasters/_rels/slideMaster1.xml.rels", kSlideMasterRels);
  zip.add("ppt/slideLayouts/slideLayout1.xml", kSlideLayout);
  zip.add("ppt/slideLayouts/_rels/slideLayout1.xml.rels", kSlideLayoutRels);
  zip.add("ppt/presProps.xml", kPresProps);
  zip.add("ppt/viewProps.xml", kViewProps);
  for (std::size_t i = 0; i < slides.size(); ++i) {
    const std::size_t n = i + 1;
    zip.add(fmt::format("ppt/slides/slide{}.xml", n), slide_part(slides[i].shapes));
    zip.add(fmt::format("ppt/slides/_rels/slide{}.xml.rels", n),
            slide_rels_part(relationships[i]));
  }
  // The size comes from the first canvas, which the check above made the same for all.
  zip.add("ppt/presentation.xml", presentation_part(slides.size(), slide_size(paper)));
  zip.add("ppt/_rels/presentation.xml.rels", presentation_rels_part(slides.size()));
  zip.add("_rels/.rels", kPackageRels);
  // Content types are written last, once every media extension has been collected.
  zip.add("[Content_Types].xml", content_types_part(extensions, slides.size()));
  return std::move(zip).finish();
}

// Writes the intent XML as its own member and relates and declares it, or with no intent removes
// the member with its relationship and declaration.
std::expected<std::string, std::string> place_intent_member(
    std::string_view package, const std::optional<std::string>& intent) {
  auto entries = zip::read_zip_entries(package);
  if (!entries) return std::unexpected(std::move(entries.error()));
  const bool present = std::any_of(entries->begin(), entries->end(),
                                   [](const zip::ZipEntry& e) { return e.name == kIntentMember; });
  // With nothing to add and nothing to remove, the input is returned unchanged.
  if (!intent && !present) return std::string(package);

  zip::ZipWriter zip;
  for (auto& entry : *entries) {
    // Any existing intent member is dropped here; with an intent the new content is added once at
    // the end.
    if (entry.name == kIntentMember) continue;
    if (entry.name == "[Content_Types].xml") {
      if (!intent) {
        // A declaration of a part that is gone would make the package invalid.
        entry.data = remove_root_children(entry.data, "Override", "PartName", kIntentPartName);
      } else if (entry.data.find(kIntentPartName) == std::string::npos) {
        // Added only when the part name is not already in the text, so repeated calls do not stack
        // declarations.
        auto edited = append_to_root(entry.data, kIntentOverride);
        if (!edited) return std::unexpected(std::move(edited.error()));
        entry.data = std::move(*edited);
      }
    } else if (entry.name == "_rels/.rels") {
      if (!intent) {
        // So would a relationship to it.
        entry.data =
            remove_root_children(entry.data, "Relationship", "Type", kIntentRelationshipType);
      } else {
        // with_intent_relationship leaves a part that already carries the type unchanged.
        auto edited = with_intent_relationship(entry.data);
        if (!edited) return std::unexpected(std::move(edited.error()));
        entry.data = std::move(*edited);
      }
    }
    // Only existing entries are edited; a package without content types or root relationships gets
    // neither part created here.
    zip.add(entry.name, entry.data);
  }
  if (intent) zip.add(kIntentMember, *intent);
  return std::move(zip).finish();
}

}  // namespace tolva::office
