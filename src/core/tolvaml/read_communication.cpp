// The communication dialect: participants and the messages between them.
#include <fmt/format.h>

#include <set>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "tolvaml/dialects.hpp"
#include "tolvaml/method_reader.hpp"
#include "tolvaml/reader.hpp"

namespace tolva::tolvaml {

namespace {

// Returns true for whitespace or any of '#', ':' or '@'; by the time parse_participant_ref calls
// it, one leading '#' has been stripped and ':' rejected, so this catches a further '#', an '@' or
// inner whitespace.
bool has_delimiter(std::string_view id) {
  return base::contains_white_space(id) || id.find_first_of("#:@") != std::string_view::npos;
}

// Authors often paste a connector endpoint ("#a:right") where a bare participant id
// belongs; offer the id part back so the fix is a copy away.
std::optional<std::string> participant_suggestion(std::string_view written) {
  auto s = base::trim(written);
  // A plain value with neither a leading '#' nor a ':' gets no suggestion, because there is
  // nothing to strip. "#a:right" yields "a", "a:right" yields "a", and "#:right" yields nothing
  // because the id part is empty.
  if (!base::starts_with(s, "#") && s.find(':') == std::string_view::npos) return std::nullopt;
  if (base::starts_with(s, "#")) s.remove_prefix(1);
  s = s.substr(0, s.find(':'));
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

// Reports one error per child element and does not stop reading, so the caller still gets a result
// from an element with stray children.
void report_nested(const xml::Tree& tree, const xml::Element& element, std::string_view tag,
                   const std::string& id, TolvamlErrors& diagnostics) {
  for (const auto* child : tree.child_elements(element)) {
    diagnostics.push_back(validation_error(
        fmt::format("<{} id=\"{}\"> does not allow nested <{}>", tag, id, child->local)));
  }
}

std::optional<Participant> read_participant(const xml::Tree& tree, const xml::Element& element,
                                            IdSet& ids, TolvamlErrors& diagnostics) {
  auto id = read_id(element);
  if (!id) {
    diagnostics.push_back(std::move(id.error()));
    return std::nullopt;
  }
  for (const auto& a : element.attributes) {
    if (a.local != "id") {
      diagnostics.push_back(validation_error(
          fmt::format("unknown attribute participant@{} on '{}'", a.local, *id)));
    }
  }
  report_nested(tree, element, "participant", *id, diagnostics);
  std::string label(base::trim(tree.text_content(element)));
  if (label.empty()) {
    diagnostics.push_back(validation_error(
        fmt::format("participant '{}' requires a non-empty label as text content", *id)));
    return std::nullopt;
  }
  // The id is claimed only after the label check passes, so a participant rejected for an empty
  // label does not reserve its id.
  if (!claim_id(ids, *id, diagnostics)) return std::nullopt;
  // The single-line check only adds diagnostics; the participant is still returned.
  single_line(label, fmt::format("participant '{}'", *id), diagnostics);
  return Participant{std::move(*id), std::move(label)};
}

std::optional<Message> read_message(const xml::Tree& tree, const xml::Element& element,
                                    IdSet& ids, TolvamlErrors& diagnostics) {
  auto id = read_id(element);
  if (!id) {
    diagnostics.push_back(std::move(id.error()));
    return std::nullopt;
  }
  std::optional<std::string> from;
  std::optional<std::string> to;
  // Defaults to Call when the attribute is absent. An unknown kind value is reported but leaves
  // kind as it was, and the message is still built.
  MessageKind kind = MessageKind::Call;
  for (const auto& a : element.attributes) {
    if (a.local == "kind") {
      if (a.value == "reply") {
        kind = MessageKind::Reply;
      } else if (a.value != "call") {
        diagnostics.push_back(validation_error(fmt::format(
            "message '{}' kind must be call or reply, found \"{}\"", *id, a.value)));
      }
      continue;
    }
    if (a.local == "from" || a.local == "to") {
      auto ref = parse_participant_ref(a.value);
      if (ref) {
        (a.local == "from" ? from : to) = std::move(*ref);
        continue;
      }
      auto message = fmt::format("message '{}' {}: {}", *id, a.local, ref.error());
      // For from="#a:right", the parse fails on the ':', and the error gains " | fix: from="a"".
      if (auto suggestion = participant_suggestion(a.value)) {
        message += fmt::format(" | fix: {}=\"{}\"", a.local, *suggestion);
      }
      diagnostics.push_back(validation_error(std::move(message)));
    } else if (a.local != "id") {
      diagnostics.push_back(
          validation_error(fmt::format("unknown attribute message@{} on '{}'", a.local, *id)));
    }
  }
  report_nested(tree, element, "message", *id, diagnostics);
  // A from or to that failed to parse stays empty, so a malformed reference produces both its own
  // error and this one. Returning here also leaves the id unclaimed.
  if (!from || !to) {
    diagnostics.push_back(validation_error(fmt::format("message '{}' requires from and to", *id)));
    return std::nullopt;
  }
  std::optional<std::string> label;
  const std::string content = tree.text_content(element);
  // The label is optional: empty or whitespace-only text content leaves it unset rather than
  // empty.
  if (auto text = base::trim(content); !text.empty()) label = std::string(text);
  if (!claim_id(ids, *id, diagnostics)) return std::nullopt;
  if (label) single_line(*label, fmt::format("message '{}'", *id), diagnostics);
  return Message{std::move(*id), std::move(*from), std::move(*to), std::move(label), kind};
}

}  // namespace

// Strips surrounding whitespace and at most one leading '#'. For example, "  #alice " gives
// "alice", "#" fails as empty, and "##a" fails the delimiter check on its remaining '#'.
std::expected<std::string, std::string> parse_participant_ref(std::string_view text) {
  auto id = base::trim(text);
  if (base::starts_with(id, "#")) id.remove_prefix(1);
  if (id.empty()) return std::unexpected(std::string("must be a non-empty participant id"));
  if (id.find(':') != std::string_view::npos) {
    return std::unexpected(fmt::format(
        "must be a bare participant id, not an endpoint form like \"{}\"", text));
  }
  if (has_delimiter(id)) {
    return std::unexpected(fmt::format(
        "id '{}' must not contain whitespace or connector delimiters (#, :, @)", id));
  }
  return std::string(id);
}

CommunicationContent read_communication(const xml::Tree& tree, const ContentElements& content,
                                        TolvamlErrors& diagnostics) {
  CommunicationContent out;
  // One id set is shared by participants and messages, so a participant and a message cannot use
  // the same id.
  IdSet ids;
  for (const auto* e : content) {
    // Capping runs only when the list exceeds twice max_diagnostics, and only between elements, so
    // a single element can still push it past that bound.
    if (diagnostics.size() > 2 * max_diagnostics) cap_diagnostics(diagnostics);
    // The place is scoped to one loop iteration, so it ends before the next element is read.
    const PlaceScope place(diagnostics, e->line, e->column);
    if (e->local == "participant") {
      if (auto p = read_participant(tree, *e, ids, diagnostics)) {
        out.participants.push_back(std::move(*p));
      }
    } else if (e->local == "message") {
      if (auto m = read_message(tree, *e, ids, diagnostics)) out.messages.push_back(std::move(*m));
    } else {
      diagnostics.push_back(
          validation_error(unsupported_element_message(e->local, "participant or message")));
    }
  }
  return out;
}

}  // namespace tolva::tolvaml
