// The method dialect: steps and decisions, nested in branches, with loops (goto) and ends.
#include <fmt/format.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "tolvaml/dialects.hpp"
#include "tolvaml/method_reader.hpp"
#include "tolvaml/reader.hpp"

namespace tolva::tolvaml {

namespace {

// Ids the layout and numbering generate themselves; an authored step or decision must not
// take one, or its shapes would collide with the generated ones.
bool is_reserved_id(std::string_view id) {
  return base::starts_with(id, "_layout-") || id == "figurenumber" || id == "methodnumber" ||
         id == "sheetnumber";
}

std::string trimmed_text(const xml::Tree& tree, const xml::Element& e) {
  return std::string(base::trim(tree.text_content(e)));
}

// A branch that counts toward its decision: it has a label.
struct ReadBranch {
  Branch branch;
  std::optional<std::string> role;  // only "continue" or "alternate" are kept
};

// What the whole slide must be known for: goto targets, and the items that no path reaches.
struct GotoUse {
  std::string target;
  std::string decision_id;
  std::string label;
  bool branch_empty = false;  // the goto is all the branch holds
  std::uint32_t line = 0, column = 0;
};

struct MethodContext {
  IdSet ids;
  std::vector<GotoUse> gotos;
  // Items that follow a decision whose every branch leaves elsewhere, at their positions.
  struct Stranded {
    std::string id;
    std::string decision_id;
    std::uint32_t line = 0, column = 0;
  };
  std::vector<Stranded> stranded;
};

TolvamlError at(TolvamlError e, const xml::Element& element) {
  e.line = element.line;
  e.column = element.column;
  return e;
}

std::optional<Decision> read_decision(const xml::Tree& tree, const xml::Element& element,
                                      MethodContext& context, TolvamlErrors& diagnostics);

// Whether no path leaves the branch towards what follows its decision.
bool leaves(const Branch& b);
bool leaves(const Decision& d) { return leaves(d.continue_branch) && leaves(d.alternate_branch); }
bool leaves(const Branch& b) {
  if (b.goto_target || b.ends) return true;
  if (b.items.empty()) return false;
  const auto* d = std::get_if<Decision>(&b.items.back());
  return d != nullptr && leaves(*d);
}

// Reads steps and decisions in order into `items`, noting every item placed after a decision
// that no path passes.
void read_item(const xml::Tree& tree, const xml::Element& e, MethodContext& context,
               std::vector<MethodItem>& items, TolvamlErrors& diagnostics) {
  if (!items.empty()) {
    if (const auto* d = std::get_if<Decision>(&items.back()); d != nullptr && leaves(*d)) {
      std::string id;
      for (const auto& a : e.attributes) {
        if (a.local == "id") id = std::string(base::trim(a.value));
      }
      context.stranded.push_back({id, d->id, e.line, e.column});
    }
  }
  if (e.local == "step") {
    if (auto step = read_step(tree, e, diagnostics)) {
      if (claim_id(context.ids, step->id, diagnostics)) items.emplace_back(std::move(*step));
    }
  } else {
    if (auto decision = read_decision(tree, e, context, diagnostics)) {
      items.emplace_back(std::move(*decision));
    }
  }
}

std::optional<ReadBranch> read_branch(const xml::Tree& tree, const xml::Element& element,
                                      const std::string& decision_id, MethodContext& context,
                                      TolvamlErrors& diagnostics) {
  std::optional<std::string> label;
  std::optional<std::string> role;
  for (const auto& a : element.attributes) {
    if (a.local == "label") {
      label = std::string(base::trim(a.value));
      if (label->empty()) {
        diagnostics.push_back(validation_error(fmt::format(
            "branch on decision '{}' requires a non-empty label attribute", decision_id)));
      }
    } else if (a.local == "role") {
      if (a.value == "continue" || a.value == "alternate") {
        role = a.value;
      } else {
        diagnostics.push_back(
            TolvamlError::make("invalid_branch_role",
                               fmt::format("branch on decision '{}' has invalid role", decision_id))
                .with_field_value("role", a.value)
                .with_hint("Use continue or alternate."));
      }
    } else {
      diagnostics.push_back(validation_error(
          fmt::format("unknown attribute branch@{} on decision '{}'", a.local, decision_id)));
    }
  }
  if (!label) {
    diagnostics.push_back(validation_error(
        fmt::format("branch on decision '{}' requires label attribute", decision_id)));
    return std::nullopt;
  }

  ReadBranch out;
  out.branch.label = *label;
  out.role = role;
  // The goto or end that closes the branch; anything after it is misplaced.
  const xml::Element* closer = nullptr;
  bool closer_reported = false;
  for (const auto& child : element.children) {
    if (child.kind == xml::NodeKind::text) {
      if (!base::is_blank(tree.texts[child.index])) {
        diagnostics.push_back(validation_error(fmt::format(
            "branch label=\"{}\" on decision '{}' does not allow stray text content", *label,
            decision_id)));
      }
      continue;
    }
    if (child.kind != xml::NodeKind::element) continue;
    const auto& e = tree.at(child.index);
    if (closer != nullptr && !closer_reported) {
      closer_reported = true;
      diagnostics.push_back(
          at(TolvamlError::make(
                 "misplaced_flow_end",
                 fmt::format("<{}> in branch label=\"{}\" on decision '{}' must be the last "
                             "child of its branch",
                             closer->local, *label, decision_id))
                 .with_hint(fmt::format("Move <{}> after the last step of the branch, or move "
                                        "the elements after it out of the branch.",
                                        closer->local)),
             *closer));
    }
    if (e.local == "goto" || e.local == "end") {
      std::optional<std::string> target;
      bool well_formed = true;
      for (const auto& a : e.attributes) {
        if (e.local == "goto" && a.local == "target") {
          target = std::string(base::trim(a.value));
        } else {
          well_formed = false;
          diagnostics.push_back(at(validation_error(fmt::format(
                                       "unknown attribute {}@{} in branch label=\"{}\" on "
                                       "decision '{}'",
                                       e.local, a.local, *label, decision_id)),
                                   e));
        }
      }
      if (tree.has_child_elements(e) || !base::is_blank(tree.text_content(e))) {
        well_formed = false;
        diagnostics.push_back(at(validation_error(fmt::format("<{}> must be empty", e.local)), e));
      }
      if (e.local == "goto" && (!target || target->empty())) {
        well_formed = false;
        diagnostics.push_back(
            at(validation_error(fmt::format(
                   "<goto> in branch label=\"{}\" on decision '{}' requires a target attribute",
                   *label, decision_id)),
               e)
                .with_hint("Name the step or decision the flow continues at, for example "
                           "target=\"" + decision_id + "\"."));
      }
      if (closer == nullptr) {
        closer = &e;
        if (well_formed && e.local == "goto") {
          out.branch.goto_target = *target;
          context.gotos.push_back(GotoUse{*target, decision_id, *label, out.branch.items.empty(),
                                          e.line, e.column});
        } else if (well_formed) {
          out.branch.ends = true;
        }
      }
      continue;
    }
    if (e.local != "step" && e.local != "decision") {
      diagnostics.push_back(validation_error(
          fmt::format("branch label=\"{}\" on decision '{}' does not allow nested <{}>", *label,
                      decision_id, e.local)));
      continue;
    }
    if (closer != nullptr) continue;
    read_item(tree, e, context, out.branch.items, diagnostics);
  }
  return out;
}

std::optional<Decision> read_decision(const xml::Tree& tree, const xml::Element& element,
                                      MethodContext& context, TolvamlErrors& diagnostics) {
  auto id = read_id(element);
  if (!id) {
    diagnostics.push_back(std::move(id.error()));
    return std::nullopt;
  }
  for (const auto& a : element.attributes) {
    if (a.local != "id") {
      diagnostics.push_back(validation_error(
          fmt::format("unknown attribute decision@{} on '{}'", a.local, *id)));
    }
  }
  if (is_reserved_id(*id)) {
    diagnostics.push_back(validation_error(fmt::format(
        "decision id '{}' is reserved for generated layout or numbering objects", *id)));
    return std::nullopt;
  }
  if (!claim_id(context.ids, *id, diagnostics)) return std::nullopt;

  std::size_t prompts = 0;
  bool prompt_reported = false;
  std::optional<std::string> prompt;
  std::string direct_text;
  std::vector<ReadBranch> branches;
  for (const auto& child : element.children) {
    if (child.kind == xml::NodeKind::text) {
      const auto& text = tree.texts[child.index];
      if (!base::is_blank(text)) direct_text += text;
      continue;
    }
    if (child.kind != xml::NodeKind::element) continue;
    const auto& e = tree.at(child.index);
    if (e.local == "prompt") {
      ++prompts;
      const bool ok = prompts == 1 && e.attributes.empty() && !tree.has_child_elements(e);
      if (!ok && !prompt_reported) {
        prompt_reported = true;
        diagnostics.push_back(TolvamlError::make(
            "invalid_prompt", fmt::format("decision '{}' allows one text-only <prompt>", *id)));
      }
      if (prompts == 1) prompt = trimmed_text(tree, e);
    } else if (e.local == "branch") {
      if (auto b = read_branch(tree, e, *id, context, diagnostics)) branches.push_back(std::move(*b));
    } else {
      diagnostics.push_back(validation_error(
          fmt::format("<decision id=\"{}\"> does not allow nested <{}>", *id, e.local)));
    }
  }

  // Direct text is never taken as the prompt: guessing which text the author meant would
  // silently change the figure.
  if (!base::trim(direct_text).empty()) {
    diagnostics.push_back(
        TolvamlError::make("ambiguous_prompt",
                           fmt::format("decision '{}' mixes <prompt> with direct text", *id))
            .with_hint("Put the entire decision label in <prompt>."));
  }

  const ReadBranch* continue_branch = nullptr;
  const ReadBranch* alternate_branch = nullptr;
  if (branches.size() == 2) {
    for (const auto& b : branches) {
      if (b.role == "continue" && !continue_branch) {
        continue_branch = &b;
      } else if (b.role == "alternate" && !alternate_branch) {
        alternate_branch = &b;
      }
    }
    if (!continue_branch || !alternate_branch) {
      diagnostics.push_back(
          TolvamlError::make("invalid_branch_roles",
                             fmt::format("decision '{}' requires one continue and one alternate branch",
                                         *id))
              .with_hint("Set role=\"continue\" on the downward branch and role=\"alternate\" on "
                         "the right branch."));
    }
  }

  const bool has_prompt = prompt && !prompt->empty();
  if (!has_prompt) {
    diagnostics.push_back(
        validation_error(fmt::format("decision '{}' requires non-empty prompt text", *id)));
  }
  if (branches.size() != 2) {
    diagnostics.push_back(validation_error(fmt::format(
        "decision '{}' requires exactly two <branch> children, found {}", *id, branches.size())));
  }

  bool labels_unique = true;
  std::set<std::string, std::less<>> labels;
  for (const auto& b : branches) {
    if (!labels.insert(b.branch.label).second) {
      labels_unique = false;
      diagnostics.push_back(validation_error(
          fmt::format("decision '{}' branch labels must be unique within the decision", *id)));
    }
  }

  if (!has_prompt || !continue_branch || !alternate_branch || !labels_unique) return std::nullopt;
  return Decision{*id, *prompt, continue_branch->branch, alternate_branch->branch};
}

}  // namespace

std::optional<Step> read_step(const xml::Tree& tree, const xml::Element& element,
                              TolvamlErrors& diagnostics) {
  auto id = read_id(element);
  if (!id) {
    diagnostics.push_back(std::move(id.error()));
    return std::nullopt;
  }
  for (const auto& a : element.attributes) {
    if (a.local != "id") {
      diagnostics.push_back(
          validation_error(fmt::format("unknown attribute step@{} on '{}'", a.local, *id)));
    }
  }
  for (const auto* child : tree.child_elements(element)) {
    diagnostics.push_back(validation_error(
        fmt::format("<step id=\"{}\"> does not allow nested <{}>", *id, child->local)));
  }
  // A reserved step is dropped, but the rest of it is still checked so that the author
  // sees every problem at once.
  const bool reserved = is_reserved_id(*id);
  if (reserved) {
    diagnostics.push_back(validation_error(fmt::format(
        "step id '{}' is reserved for generated layout or numbering objects", *id)));
  }
  auto text = trimmed_text(tree, element);
  if (text.empty()) {
    diagnostics.push_back(
        validation_error(fmt::format("step '{}' requires non-empty text content", *id)));
    return std::nullopt;
  }
  if (reserved) return std::nullopt;
  return Step{std::move(*id), std::move(text)};
}

std::vector<MethodItem> read_method(const xml::Tree& tree, const ContentElements& content,
                                    TolvamlErrors& diagnostics) {
  std::vector<MethodItem> items;
  MethodContext context;
  for (const auto* e : content) {
    if (diagnostics.size() > 2 * max_diagnostics) cap_diagnostics(diagnostics);
    if (e->local == "step" || e->local == "decision") {
      read_item(tree, *e, context, items, diagnostics);
    } else {
      diagnostics.push_back(
          validation_error(unsupported_element_message(e->local, "step or decision")));
    }
  }

  std::set<std::string, std::less<>> targets;
  for (const auto& g : context.gotos) {
    targets.insert(g.target);
    TolvamlError e;
    if (!context.ids.contains(g.target)) {
      std::string list;
      for (const auto& id : context.ids) list += (list.empty() ? "" : ", ") + id;
      e = TolvamlError::make("unknown_reference",
                             fmt::format("<goto> in branch label=\"{}\" on decision '{}' "
                                         "targets unknown id '{}'",
                                         g.label, g.decision_id, g.target))
              .with_field_value("target", g.target)
              .with_hint("Use the id of a step or decision on this slide: " + list);
    } else if (g.target == g.decision_id && g.branch_empty) {
      e = TolvamlError::make("goto_to_itself",
                             fmt::format("<goto> in branch label=\"{}\" on decision '{}' leads "
                                         "back into its own decision with no step between",
                                         g.label, g.decision_id))
              .with_field_value("target", g.target)
              .with_hint("Put the step that changes the outcome before the <goto>, or target an "
                         "earlier step.");
    } else {
      continue;
    }
    e.line = g.line;
    e.column = g.column;
    diagnostics.push_back(std::move(e));
  }
  // A goto may lead on to an item after such a decision; only the first item matters, since
  // the ones after it are reached from it.
  for (const auto& s : context.stranded) {
    if (targets.contains(s.id)) continue;
    auto e = TolvamlError::make(
                 "unreachable_step",
                 fmt::format("'{}' cannot be reached: every branch of decision '{}' ends or "
                             "goes elsewhere",
                             s.id, s.decision_id))
                 .with_element_id(s.id)
                 .with_hint(fmt::format("Let one branch of decision '{}' flow on (remove its "
                                        "<end/> or <goto>), target '{}' from a <goto>, or remove "
                                        "'{}'.",
                                        s.decision_id, s.id, s.id));
    e.line = s.line;
    e.column = s.column;
    diagnostics.push_back(std::move(e));
  }
  return items;
}

bool claim_id(IdSet& ids, const std::string& id, TolvamlErrors& diagnostics) {
  if (!ids.insert(id).second) {
    diagnostics.push_back(validation_error(fmt::format("duplicate id '{}'", id)));
    return false;
  }
  return true;
}

}  // namespace tolva::tolvaml
