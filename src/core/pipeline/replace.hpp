#pragma once
// Writing new TolvaML into a package the caller read earlier, guarded by the snapshot
// token so that edits made since that read are never overwritten.
#include <expected>
#include <string_view>

#include "canvas/asset.hpp"
#include "pipeline/replace_error.hpp"
#include "pipeline/result.hpp"

namespace tolva::pipeline {

std::expected<Result, ReplaceError> replace_pptx(std::string_view package,
                                                 std::string_view tolvaml,
                                                 std::string_view expected_snapshot,
                                                 const canvas::Assets& assets);

}  // namespace tolva::pipeline
