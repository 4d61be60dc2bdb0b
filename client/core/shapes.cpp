// The shapes of answers: each one's name, and the framer that judges its answers. A new shape is
// a framer of its own and a row here.
#include <memory>
#include <type_traits>

#include "client/core/block_framer.h"
#include "client/core/chunk_end_framer.h"
#include "client/core/counted_lines_framer.h"
#include "client/core/enum_table.h"
#include "client/core/framer.h"
#include "client/core/line_rules_framer.h"
#include "client/core/one_line_framer.h"
#include "client/core/resp_framer.h"
#include "client/core/tagged_framer.h"
#include "client/core/unjudged_framers.h"

namespace {

template <typename Kind>
std::unique_ptr<Framer> made(const FramerContext& context) {
  if constexpr (std::is_constructible_v<Kind, const FramerContext&>) {
    return std::make_unique<Kind>(context);
  } else {
    return std::make_unique<Kind>();
  }
}

// By the end rules: where the end is judged at each byte, line by line when bodies or blocks may
// hold any line, else by the first byte after which a rule holds; otherwise where chunks end.
std::unique_ptr<Framer> line_framer(const FramerContext& context) {
  const AnswerRules& rules = context.rules;
  const bool end_lines = rules.end_line != nullptr || rules.error_line != nullptr;
  if (rules.exact && end_lines && (!rules.counts.empty() || rules.dot_block != nullptr)) {
    return made<CountedLinesFramer>(context);
  }
  if (rules.exact) {
    return made<LineRulesFramer>(context);
  }
  return made<ChunkEndFramer>(context);
}

// By the server's close; where the answers end at the server's prompt, by that too: a device's
// "exit" leaves the session, or only a mode, whose prompt then follows.
std::unique_ptr<Framer> closed_framer(const FramerContext& context) {
  if (context.rules.exact && context.rules.prompt_line != nullptr) {
    return made<LineRulesFramer>(context);
  }
  return made<UnjudgedFramer>(context);
}

struct ShapeRow {
  Shape shape;
  std::string_view name;  // as --shape and JSON write it
  std::unique_ptr<Framer> (*framer)(const FramerContext& context);
};

constexpr ShapeRow shapes[] = {
    {Shape::line, "line", line_framer},
    {Shape::none, "none", made<UnjudgedFramer>},
    {Shape::closed, "closed", closed_framer},
    {Shape::block, "block", made<BlockFramer>},
    {Shape::resp, "resp", made<RespFramer>},
    {Shape::tagged, "tagged", made<TaggedFramer>},
    {Shape::oneline, "oneline", made<OneLineFramer>},
    {Shape::stream, "stream", made<UnjudgedFramer>},
};

static_assert(one_row_each(shapes, &ShapeRow::shape, Shape::last),
              "every shape has its row, in the order of the shapes");

}  // namespace

std::string_view shape_name(Shape shape) {
  return shapes[static_cast<std::size_t>(shape)].name;
}

std::optional<Shape> shape_named(std::string_view name) {
  for (const ShapeRow& row : shapes) {
    if (row.name == name) {
      return row.shape;
    }
  }
  return std::nullopt;
}

std::unique_ptr<Framer> framer_of(Shape shape, const FramerContext& context) {
  return shapes[static_cast<std::size_t>(shape)].framer(context);
}
